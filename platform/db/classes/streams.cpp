// Memory and file streams.
#include "db/classes/streams.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"

namespace vortaq::db {

// Moves bytes between memory, files and other streams. Read and Write may transfer less than asked
// and say so by their count; ReadBuffer and WriteBuffer turn a short count into an exception, and
// copying, loading and saving build on those two. This general Size finds the length by seeking to
// the end and back, so it needs a stream that can seek.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Bytes read before the shortfall are already in the buffer, and the position has moved on past
// them.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(std::string(msg::kReadError));
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(std::string(msg::kWriteError));
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Zero means the whole source from its start; any other count is taken from the source's present
  // position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::int64_t done = 0;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
  while (done < count) {
    // A copy of 150000 bytes runs in pieces of 65536, 65536 and 18928. If the source ends early,
    // the pieces already written stay written.
    const std::int64_t n =
        std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = Size();
  if (count <= 0 || position_ < 0 || position_ >= size) return 0;
  // At position 8 of 10, a request for 5 bytes yields 2.
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  // Tested by subtraction because position_ + count itself could overflow. The zero returned
  // becomes an exception in WriteBuffer.
  if (count <= 0 || position_ < 0 || count > INT64_MAX - position_) return 0;
  const std::int64_t end = position_ + count;
  // Writing past the end fills the gap with zeros: 2 bytes at position 10 of a 4-byte stream give
  // size 12, with bytes 4 to 9 zero.
  if (end > Size()) data_.resize(static_cast<std::size_t>(end), 0);
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

// Takes a position beyond the end or below zero as it comes; Read and Write are what turn a
// negative one away. From the end of 10 bytes, offset -3 gives 7.
std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = Size();
  std::int64_t to;
  // A position past the 64-bit range is refused; the stream stays put.
  if (!__builtin_add_overflow(base, offset, &to)) position_ = to;
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError(std::string(msg::kWriteError));
  data_.resize(static_cast<std::size_t>(size), 0);
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  // Read into a separate buffer first, so that a failed read leaves the present contents alone.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  data_ = std::move(bytes);
  position_ = 0;
}

// Writes all the data, whatever position_ is, at the target's present position.
void TMemoryStream::SaveToStream(TStream& stream) const {
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) : fileName_(fileName) {
  // Creating is tested first and empties a file that exists already. The permissions 0644 are
  // further narrowed by the process's umask.
  if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EFCreateError(Fmt(msg::kFCreateError, {fileName, std::strerror(errno)}));
    return;
  }
  // The low two bits choose the access; anything but write or read-write opens for reading only.
  // O_CLOEXEC keeps the descriptor from programs started by exec.
  int flags = O_RDONLY;
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) throw EFOpenError(Fmt(msg::kFOpenError, {fileName, std::strerror(errno)}));
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  // A single read may return less than asked, so it is repeated until the count is met. A signal's
  // interruption is retried; end of file and an error both just end the loop, so the caller sees
  // only a short count.
  while (done < count) {
    const ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    // A partial write continues from the first byte not yet written, by the same rules as Read.
    const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // A failed seek returns -1 and leaves the file position where it was.
  return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

void TFileStream::SetSize(std::int64_t size) {
  if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw EStreamError(std::string(msg::kWriteError));
  // ftruncate doesn't move the file position, so it is pulled back here when the file has become
  // shorter.
  if (Position() > size) SetPosition(size);
}

}  // namespace vortaq::db
