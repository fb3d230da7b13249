// A product's photograph for the tests of the windows that show it: a
// plain picture of one colour, stored as the products register stores it,
// through the similar group's dataset that shows it.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include "shell/module/dm.h"

namespace vortaq::shell {

// Product codigo's photograph becomes a picture of colour cor (an invalid
// colour: no picture); the picture is returned. The products' table is
// opened if it is not, and left on the product.
QImage FotoDoProduto(Tdm& m, int codigo, const QColor& cor, QSize tamanho = QSize(48, 32));

}  // namespace vortaq::shell
