#include "support/foto_produto.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <string>

#include "db/fields/binary_fields.h"

namespace vortaq::shell {

QImage FotoDoProduto(Tdm& m, int codigo, const QColor& cor, QSize tamanho) {
  QImage imagem;
  std::string bytes;
  if (cor.isValid()) {
    imagem = QImage(tamanho, QImage::Format_RGB32);
    imagem.fill(cor);
    QByteArray png;
    QBuffer saida(&png);
    saida.open(QIODevice::WriteOnly);
    imagem.save(&saida, "PNG");
    bytes.assign(png.constData(), static_cast<std::size_t>(png.size()));
  }
  // Written through its group, the dataset that shows it.
  m.tblprod->Open();
  EXPECT_TRUE(m.tblprod->Locate("codigo", db::Variant(codigo), {}));
  auto* s = m.tblsimilar;
  s->Close();
  s->SetFiltered(false);
  s->Open();
  EXPECT_TRUE(s->Locate("codigo", db::Variant(codigo), {}));
  s->Edit();
  dynamic_cast<db::TBlobField&>(*s->FieldByName("foto")).SetAsBytes(bytes);
  s->Post();
  return imagem;
}

}  // namespace vortaq::shell
