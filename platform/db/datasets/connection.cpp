// TCustomConnection: the connect and disconnect sequences and the client
// list.
#include "db/datasets/connection.h"

#include <algorithm>

#include "db/datasets/data_set.h"

namespace vortaq::db {

// Runs the connect and disconnect sequences and keeps a list of client objects, each with an
// optional callback. SetConnected drives DoConnect or DoDisconnect and tells clients through
// SendConnectEvent. Clients that are components also get a free notification, so Notification can
// drop them when they are destroyed; the destructor withdraws those requests.
TCustomConnection::~TCustomConnection() {
  for (const Client& c : clients_)
    if (auto* component = dynamic_cast<TComponent*>(c.object)) RemoveFreeNotification(component);
  clients_.clear();
}

void TCustomConnection::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Clients hear of the disconnect while the connection is still up, before DoDisconnect; on
    // connecting they hear after DoConnect.
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // Iterates over a copy, because a handler may register or unregister clients and change clients_
  // during the loop.
  const std::vector<Client> clients = clients_;
  for (const Client& c : clients)
    if (c.event) c.event(this, connecting);
}

int TCustomConnection::DataSetCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) {
    return dynamic_cast<TDataSet*>(c.object) != nullptr;
  }));
}

// The index counts datasets alone: with clients {other, ds1, ds2}, DataSets(1) gives ds2. An index
// out of range gives nullptr.
TDataSet* TCustomConnection::DataSets(int index) const {
  int i = 0;
  for (const Client& c : clients_)
    if (auto* ds = dynamic_cast<TDataSet*>(c.object)) {
      if (i == index) return ds;
      ++i;
    }
  return nullptr;
}

void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  // Registering a known client replaces its handler, so a client has one entry and one free
  // notification.
  for (Client& c : clients_)
    if (c.object == client) {
      c.event = std::move(event);
      return;
    }
  clients_.push_back({client, std::move(event)});
  if (auto* component = dynamic_cast<TComponent*>(client)) FreeNotification(component);
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  const auto it = std::find_if(clients_.begin(), clients_.end(),
                               [client](const Client& c) { return c.object == client; });
  if (it == clients_.end()) return;
  clients_.erase(it);
  if (auto* component = dynamic_cast<TComponent*>(client)) RemoveFreeNotification(component);
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // The component is partly destroyed: compare addresses only.
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [component](const Client& c) {
                                  return c.object == static_cast<TObject*>(component);
                                }),
                 clients_.end());
}

}  // namespace vortaq::db
