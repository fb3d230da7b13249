// An engine object of its own per test, and cipher keys made the way both
// ends of a connection make them (the MD5 digest of a password), freed
// with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/digest/md5.h"

namespace vortaq {

class ServerFixture : public ::testing::Test {
 protected:
  void* Key(const std::string& Password) {
    const TMD5Digest digest = MD5DigestOfString(Password);
    void* data = nullptr;
    std::uint32_t size = 0;
    engine_.CryptoInit(&digest, sizeof(digest), data, size);
    keys_.emplace_back(data);
    return data;
  }

  struct FreeKey {
    void operator()(void* p) const { std::free(p); }
  };

  TDataEngine engine_;
  std::vector<std::unique_ptr<void, FreeKey>> keys_;
};

}  // namespace vortaq
