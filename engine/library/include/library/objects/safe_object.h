// Safe objects: engine objects that remote clients name by handle.
//
// A TSafeObject is the base of every engine object handed to a remote client
// (server sessions, database directories, cursors, BLOB buffers, statements).
// Clients never see addresses: each object receives, when it is constructed,
// a 32-bit handle from one process-wide registry, and a handle that comes
// back over the wire is only used after the registry has confirmed that it
// still names a live object of the expected kind.
//
// Guarantees of the registry:
//  1. A handle is never 0.
//  2. A handle is (generation << 20) | slot, the generation 1 .. 4095. A
//     slot is given out again only after at least kReuseDelay other slots
//     have been freed (unless every slot is taken), and then with the next
//     generation, so a stale handle does not name a new object until more
//     than 268 million objects have come and gone.
//  3. The destructor removes the entry before the object's memory goes;
//     from then on every lookup of its handle fails.
//  4. Lookups, registration and removal are serialised by one mutex, and a
//     lookup reads only the registry, never the memory of the object.
//
// What it relies on: a pointer returned by a lookup stays valid only while
// the caller knows the object lives. An owning session creates and destroys
// its objects on its own thread; the owner check of FindObject keeps the
// handles of one session out of another's reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <type_traits>
#include "base/signature.h"

namespace vortaq {

// The families of objects that travel as handles. Values may be added; they
// never travel themselves.
enum class TSafeObjectKind : std::uint8_t {
  ServerSession = 1,
  DatabaseDirectory = 2,
  Cursor = 3,
  BlobBuffer = 4,
  Statement = 5,
};

using TSafeHandle = std::uint32_t;

class TSafeObject {
 public:
  // The engine's default signature text. It no longer marks validity (the
  // registry does); it is kept as the one constant the signature users share.
  static constexpr std::string_view FSignature = kDefaultSignature;

  static constexpr unsigned kSlotBits = 20;
  static constexpr std::uint32_t kMaxObjects = 1u << kSlotBits;
  static constexpr std::uint32_t kReuseDelay = 1u << 16;

  // Registers the object. OwnerSession is the handle of the server session
  // the object belongs to, 0 for none. Throws std::bad_alloc when
  // kMaxObjects objects live already.
  explicit TSafeObject(TSafeObjectKind Kind, TSafeHandle OwnerSession = 0);
  virtual ~TSafeObject();

  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  TSafeHandle Handle() const { return FHandle; }
  TSafeObjectKind Kind() const { return FKind; }
  TSafeHandle OwnerSession() const { return FOwnerSession; }

  // True only when Handle names a live object (of that kind).
  static bool IsObject(TSafeHandle Handle);
  static bool IsObject(TSafeHandle Handle, TSafeObjectKind Kind);
  // How many live objects of the kind the registry holds.
  static std::size_t LiveCount(TSafeObjectKind Kind);

  // The live object of T's kind named by Handle, or nullptr. T declares
  // `static constexpr TSafeObjectKind kSafeObjectKind` and every object
  // registered under that kind is a T.
  template <class T>
  static T* FindObject(TSafeHandle Handle) {
    static_assert(std::is_base_of_v<TSafeObject, T>);
    return static_cast<T*>(Lookup(Handle, T::kSafeObjectKind, nullptr));
  }

  // As above, and only when the object belongs to OwnerSession.
  template <class T>
  static T* FindObject(TSafeHandle Handle, TSafeHandle OwnerSession) {
    static_assert(std::is_base_of_v<TSafeObject, T>);
    return static_cast<T*>(Lookup(Handle, T::kSafeObjectKind, &OwnerSession));
  }

 private:
  static TSafeObject* Lookup(TSafeHandle Handle, TSafeObjectKind Kind,
                             const TSafeHandle* OwnerSession);

  const TSafeObjectKind FKind;
  const TSafeHandle FOwnerSession;
  TSafeHandle FHandle = 0;
};

}  // namespace vortaq
