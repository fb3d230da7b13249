// TCustomConnection: the connect and disconnect sequences, clients and the
// datasets among them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/datasets/connection.h"
#include "db/memory/client_data_set.h"

namespace vortaq::db {
namespace {
namespace connection_test {

class Connection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  std::vector<std::string>* log = nullptr;

 protected:
  void DoConnect() override {
    log->push_back("DoConnect");
    connected_ = true;
  }
  void DoDisconnect() override {
    log->push_back("DoDisconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  bool connected_ = false;
};

TEST(ConnectionTest, ConnectAndDisconnectRunTheirSequencesOnce) {
  std::vector<std::string> log;
  Connection c(nullptr);
  c.log = &log;
  auto add = [&](const char* name) { return [&log, name](TObject*) { log.push_back(name); }; };
  c.BeforeConnect = add("BeforeConnect");
  c.AfterConnect = add("AfterConnect");
  c.BeforeDisconnect = add("BeforeDisconnect");
  c.AfterDisconnect = add("AfterDisconnect");
  TClientDataSet client(nullptr);
  c.RegisterClient(&client, [&](TObject*, bool connecting) {
    log.push_back(connecting ? "client connect" : "client disconnect");
  });
  c.Open();
  c.Open();
  EXPECT_TRUE(c.Connected());
  c.Close();
  c.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client connect",
                                           "AfterConnect", "BeforeDisconnect", "client disconnect",
                                           "DoDisconnect", "AfterDisconnect"}));
  c.UnRegisterClient(&client);
}

TEST(ConnectionTest, DataSetsAreTheDatasetClientsAndLeaveWhenDestroyed) {
  std::vector<std::string> log;
  Connection c(nullptr);
  c.log = &log;
  TObject other;
  auto first = std::make_unique<TClientDataSet>(nullptr);
  TClientDataSet second(nullptr);
  c.RegisterClient(first.get());
  c.RegisterClient(&other);
  c.RegisterClient(&second);
  c.RegisterClient(&second);  // once only
  EXPECT_EQ(c.DataSetCount(), 2);
  EXPECT_EQ(c.DataSets(0), first.get());
  EXPECT_EQ(c.DataSets(1), &second);
  EXPECT_EQ(c.DataSets(2), nullptr);
  first.reset();
  EXPECT_EQ(c.DataSetCount(), 1);
  EXPECT_EQ(c.DataSets(0), &second);
  c.UnRegisterClient(&second);
  c.UnRegisterClient(&other);
  EXPECT_EQ(c.DataSetCount(), 0);
}

}  // namespace connection_test
}  // namespace
}  // namespace vortaq::db
