// Custom SQL function declarations: the application's own functions of the
// SQL and filter language, declared in the engine component's Functions
// collection and handed to the engine when it is activated.
//
// TVORTAQFunctions holds TVORTAQFunction items (name, result type,
// parameters); each function owns its TVORTAQFunctionParams of
// TVORTAQFunctionParam items (a data type each).
//
// Shared declarations. The defining item of a function is the first item
// of its collection whose name equals its own ignoring case (an item
// without a collection or without a name defines itself). ResultType is
// read from and written to the defining item, and Name reads the defining
// item's spelling, so items of one name share one result type. Setting
// Name changes only the item itself. Each item caches its defining item;
// every change of the collection, and every rename, clears all the caches,
// and an item that goes clears them too, so no cache outlives its target.
//
// Guard. The declarations can change only while the engine is inactive:
// Assign of a collection, item or parameter list, CreateFunction,
// CreateFunctionParam and the setters of ResultType, Name, Params and
// DataType first ask the engine component (CheckInactive: "Cannot perform
// this operation when the engine is active"); the setters only when the
// value changes.
//
// BuildFunctionDefinitions turns the collection into the engine's 260-byte
// TFunctionDefinition records (library/expression/exp_host.h) when the
// engine is initialized: the name as 8-bit text cut to 128 characters, the
// engine types of the result and of the parameters in order. It refuses,
// with the framework's database error and before writing past any fixed
// room, more functions than the slots given ("Too many custom functions:
// at most %s can be declared"), more than 64 parameters ("Too many
// parameters for function '%s': at most %s are allowed"), a function
// without result type ("No function result type for function '%s'") and a
// parameter without data type ("Function parameter data type missing for
// function '%s'").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/classes/collections.h"
#include "db/classes/component.h"
#include "db/fields/field_types.h"
#include "library/expression/exp_host.h"

namespace vortaq::components {

class TVORTAQFunctionParam : public db::TCollectionItem {
 public:
  explicit TVORTAQFunctionParam(db::TCollection* Collection);
  std::string ClassName() const override { return "TVORTAQFunctionParam"; }

  db::TFieldType DataType() const { return FDataType; }
  void SetDataType(db::TFieldType Value);

  // From another parameter: its data type.
  void Assign(const db::TPersistent* Source) override;

 private:
  db::TFieldType FDataType = db::ftUnknown;
};

class TVORTAQFunctionParams : public db::TOwnedCollection {
 public:
  explicit TVORTAQFunctionParams(db::TPersistent* Owner);
  std::string ClassName() const override { return "TVORTAQFunctionParams"; }

  TVORTAQFunctionParam* Items(int Index) const;
  TVORTAQFunctionParam* CreateFunctionParam(db::TFieldType DataType);
  // Same count and the same data type item by item.
  bool IsEqual(const TVORTAQFunctionParams& Value) const;
  void Assign(const db::TPersistent* Source) override;

 protected:
  void AssignTo(db::TPersistent* Dest) const override;
};

class TVORTAQFunction : public db::TCollectionItem {
 public:
  explicit TVORTAQFunction(db::TCollection* Collection);
  ~TVORTAQFunction() override;
  std::string ClassName() const override { return "TVORTAQFunction"; }

  db::TFieldType ResultType() const;
  void SetResultType(db::TFieldType Value);
  std::string Name() const;
  void SetName(const std::string& Value);
  TVORTAQFunctionParams* Params() const { return FFunctionParams.get(); }
  void SetParams(const TVORTAQFunctionParams* Value);

  TVORTAQFunction* GetDefiningFunction() const;

  // From another function: result type, name and parameters.
  void Assign(const db::TPersistent* Source) override;
  // The name, or the item's default display name when it has none.
  std::string DisplayName() const override;

 private:
  friend class TVORTAQFunctions;

  mutable TVORTAQFunction* FFunctionRef = nullptr;
  std::string FName;
  db::TFieldType FResultType = db::ftUnknown;
  std::unique_ptr<TVORTAQFunctionParams> FFunctionParams;
};

class TVORTAQFunctions : public db::TCollection {
 public:
  explicit TVORTAQFunctions(db::TComponent* Owner);
  std::string ClassName() const override { return "TVORTAQFunctions"; }
  db::TPersistent* Owner() const override { return FOwner; }

  TVORTAQFunction* Items(int Index) const;
  // Adds an item with that name and result type.
  TVORTAQFunction* CreateFunction(db::TFieldType ResultType, const std::string& FunctionName);
  // The first item whose name equals Value ignoring case, or nullptr.
  TVORTAQFunction* FindFunction(const std::string& Value) const;
  // FindFunction, or the database error "Function '%s' not found" naming
  // the collection's owner.
  TVORTAQFunction* FunctionByName(const std::string& Value) const;
  // Same count and, item by item, the same name (case counts) and result
  // type; parameters are not compared.
  bool IsEqual(const TVORTAQFunctions& Value) const;
  void Assign(const db::TPersistent* Source) override;

  // One new definition per function, in collection order, each stored in
  // Definitions[i] as soon as it is allocated (zero-filled, from
  // std::malloc): the caller frees every slot it finds set with std::free,
  // also when this raises. Slots 0 .. HighIndex are available. Returns the
  // number of functions.
  std::uint16_t BuildFunctionDefinitions(TFunctionDefinition** Definitions,
                                         std::uint16_t HighIndex) const;

 protected:
  void Update(db::TCollectionItem* Item) override;
  void AssignTo(db::TPersistent* Dest) const override;

 private:
  friend class TVORTAQFunction;
  void ClearFunctionRefs() const;

  db::TComponent* FOwner;
};

}  // namespace vortaq::components
