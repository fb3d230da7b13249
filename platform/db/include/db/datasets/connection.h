// TCustomConnection: a connection to a store of data (the engine's
// databases derive from it). Connected runs the connect or disconnect
// sequence:
//   connect:    BeforeConnect, DoConnect, clients hear of it, AfterConnect
//   disconnect: BeforeDisconnect, clients hear of it, DoDisconnect,
//               AfterDisconnect
// Nothing runs when the value does not change. Clients (datasets and other
// objects) register and unregister themselves; the datasets among them are
// DataSets. A registered component that is destroyed leaves the list by
// itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/classes/component.h"

namespace vortaq::db {

class TDataSet;

using TConnectChangeEvent = std::function<void(TObject* sender, bool connecting)>;

class TCustomConnection : public TComponent {
 public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}
  ~TCustomConnection() override;
  std::string ClassName() const override { return "TCustomConnection"; }

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  int DataSetCount() const;
  TDataSet* DataSets(int index) const;

  // event (may be empty) hears of every connect and disconnect.
  void RegisterClient(TObject* client, TConnectChangeEvent event = nullptr);
  void UnRegisterClient(TObject* client);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const { return false; }
  virtual void SendConnectEvent(bool connecting);
  void Notification(TComponent* component, TOperation operation) override;

 private:
  struct Client {
    TObject* object;
    TConnectChangeEvent event;
  };
  std::vector<Client> clients_;
};

}  // namespace vortaq::db
