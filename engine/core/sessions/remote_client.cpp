/*
 * Runs the client's end of a request to a remote server, and holds the process-wide factory for
 * the client object. A request opens on construction, has its fields packed one by one, goes out
 * through Exchange, and is then unpacked in the order the server packed it; its destructor ends
 * it. Integers travel low byte first whatever the host, and a field of the wrong width raises an
 * error. Exchange may also serve progress and log callbacks that arrive before the final reply.
 */
#include "core/sessions/remote_client.h"

#include <atomic>
#include <cstring>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"

namespace vortaq {

namespace {

// Null until a factory is set; atomic, so setting and reading it from different threads needs no
// lock.
std::atomic<TRemoteClientFactory> gFactory{nullptr};

// Callbacks that a directory's request serves (no answer is sent to them).
constexpr std::uint16_t kCallbackSteppedProgress = 4;
constexpr std::uint16_t kCallbackLog = 5;
// The result code that marks a received message as a callback instead of the final reply.
constexpr std::uint16_t kResultCallback = 11284;

}  // namespace

void SetRemoteClientFactory(TRemoteClientFactory Factory) {
  gFactory.store(Factory);
}

TRemoteClientFactory RemoteClientFactory() {
  return gFactory.load();
}

std::int32_t TRemoteClient::SkipUnpack() {
  GetDataEngine()->RaiseError(VORTAQ_UNCOMPRESS);
}

void TRemoteClient::Send() {
  GetDataEngine()->RaiseError(VORTAQ_REMOTECOMMLOST);
}

// The caller's buffer must have room for 27 bytes.
void TRemoteClient::GetLastRequestHeader(std::uint8_t* Bytes) const {
  std::memset(Bytes, 0, 27);
}

void TRemoteClient::RaiseUnpackedError(std::uint16_t Code) {
  GetDataEngine()->RaiseError(Code);
}

TRemoteRequest::TRemoteRequest(TDataSession& Session, std::uint16_t RequestCode)
    : FSession(Session), FClient(Session.RequireRemoteClient()) {
  FClient.StartRemoteRequest();
  try {
    FClient.CheckForConnection();
    FClient.BeginPack(RequestCode);
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the request started above has to
    // be ended here.
    FClient.EndRemoteRequest();
    throw;
  }
}

// Wraps a reply that has already arrived: nothing is started or packed, and the destructor leaves
// ending the request to whoever began it.
TRemoteRequest::TRemoteRequest(TDataSession& Session, TReceivedReply)
    : FSession(Session), FClient(Session.RequireRemoteClient()), FOwnsRequest(false) {}

TRemoteRequest::~TRemoteRequest() {
  if (FOwnsRequest) FClient.EndRemoteRequest();
}

void TRemoteRequest::PackWord(std::uint16_t Value) {
  // Shifting fixes the byte order: 1251 is 0x04E3 and goes out as E3 04.
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(Value),
                                 static_cast<std::uint8_t>(Value >> 8)};
  Pack(bytes, 2);
}

void TRemoteRequest::PackInt32(std::int32_t Value) {
  const auto v = static_cast<std::uint32_t>(Value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 24)};
  Pack(bytes, 4);
}

void TRemoteRequest::PackText(std::string_view Value) {
  // Longer text is cut to 255 bytes, the most that UnpackText has room for.
  Value = Value.substr(0, 255);
  Pack(Value.data(), static_cast<std::int32_t>(Value.size()));
}

void TRemoteRequest::Exchange(TDataDirectory* Directory) {
  FClient.EndPack();
  std::uint16_t callback = FClient.SendReceive();
  while (Directory != nullptr && FClient.GetResultCode() == kResultCallback) {
    if (callback == kCallbackSteppedProgress) {
      // Two statements, because text and percentage must be unpacked in this order and the order
      // of evaluating call arguments is unspecified.
      std::string step = UnpackText();
      const std::uint16_t percent = UnpackWord();
      TDataDirectory::DoSteppedProgress(reinterpret_cast<TClientData>(Directory), step, percent);
    } else if (callback == kCallbackLog) {
      Directory->DoLog(UnpackText());
    } else {
      // A callback of another kind ends the loop and is left to the exception check below.
      break;
    }
    callback = FClient.ReceiveNext();
  }
  // Set before the check, so a reply that reports an error still counts as an answer.
  FAnswered = true;
  FClient.CheckForException();
}

void TRemoteRequest::UnpackFixed(void* Buffer, std::int32_t Width) {
  // A field shorter or longer than the type expected means the two sides disagree on the layout.
  if (FClient.Unpack(Buffer, Width) != Width) FSession.Engine().RaiseError(VORTAQ_UNCOMPRESS);
}

std::uint8_t TRemoteRequest::UnpackByte() {
  std::uint8_t value = 0;
  UnpackFixed(&value, 1);
  return value;
}

std::uint16_t TRemoteRequest::UnpackWord() {
  std::uint8_t bytes[2] = {};
  UnpackFixed(bytes, 2);
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

double TRemoteRequest::UnpackDouble() {
  double value = 0;
  UnpackFixed(&value, 8);
  return value;
}

std::int32_t TRemoteRequest::UnpackInt32() {
  std::uint8_t bytes[4] = {};
  UnpackFixed(bytes, 4);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                   (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                   (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[3]) << 24));
}

std::int64_t TRemoteRequest::UnpackInt64() {
  std::uint8_t bytes[8] = {};
  UnpackFixed(bytes, 8);
  std::uint64_t value = 0;
  // Starts at the highest byte, so the first byte received ends up lowest: 01 02 and six zeros
  // give 0x0201.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return static_cast<std::int64_t>(value);
}

std::string TRemoteRequest::UnpackText() {
  char bytes[255];
  const std::int32_t size = FClient.Unpack(bytes, sizeof(bytes));
  return std::string(bytes, static_cast<std::size_t>(size));
}

}  // namespace vortaq
