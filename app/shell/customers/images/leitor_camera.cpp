// The camera reader (see shell/images/leitor_camera.h).
#include "shell/images/leitor_camera.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/http_client.h"

namespace vortaq::shell {

namespace {

std::mutex g_mutex;
std::condition_variable g_fim;
int g_ativas = 0;

}  // namespace

// Shared by the reader and its worker: the worker hands the picture over
// only while the reader lives, under the lock the reader's end takes.
struct LeitorCamera::Estado {
  std::mutex mutex;
  bool vivo = true;
  bool lendo = false;
  QPointer<QObject> destino;
};

LeitorCamera::LeitorCamera() : estado_(std::make_shared<Estado>()) {
  estado_->destino = new QObject();
}

LeitorCamera::~LeitorCamera() {
  std::lock_guard<std::mutex> trava(estado_->mutex);
  estado_->vivo = false;
  // Deleting the receiver drops a picture already posted to it.
  delete estado_->destino.data();
}

bool LeitorCamera::lendo() const {
  std::lock_guard<std::mutex> trava(estado_->mutex);
  return estado_->lendo;
}

bool LeitorCamera::le(const std::string& endereco, std::function<void(const QImage&)> pronto) {
  {
    std::lock_guard<std::mutex> trava(estado_->mutex);
    if (estado_->lendo) return false;
    estado_->lendo = true;
  }
  {
    std::lock_guard<std::mutex> trava(g_mutex);
    ++g_ativas;
  }
  net::HttpSettings config;
  config.connectTimeoutMs = conexao_ms;
  config.readTimeoutMs = silencio_ms;
  config.followRedirects = false;
  std::thread([estado = estado_, endereco, config, pronto = std::move(pronto)]() mutable {
    QImage imagem;
    if (!endereco.empty()) {
      const net::HttpResult r = net::HttpClient(config).Get(endereco);
      if (r.ok && !r.body.empty()) {
        imagem = QImage::fromData(reinterpret_cast<const uchar*>(r.body.data()),
                                  static_cast<int>(r.body.size()), "JPEG");
      }
    }
    {
      std::lock_guard<std::mutex> trava(estado->mutex);
      estado->lendo = false;
      if (estado->vivo && estado->destino) {
        QMetaObject::invokeMethod(
            estado->destino.data(), [pronto = std::move(pronto), imagem] { pronto(imagem); },
            Qt::QueuedConnection);
      }
    }
    std::lock_guard<std::mutex> trava(g_mutex);
    --g_ativas;
    g_fim.notify_all();
  }).detach();
  return true;
}

bool aguarda_leituras(std::chrono::milliseconds espera) {
  std::unique_lock<std::mutex> trava(g_mutex);
  return g_fim.wait_for(trava, espera, [] { return g_ativas == 0; });
}

}  // namespace vortaq::shell
