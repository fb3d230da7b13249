// The table component's own field definitions: TVORTAQFieldDef adds to the
// framework's name, number, type, size and attributes what an engine field
// carries besides (default value, minimum, maximum, description, character
// case, BLOB compression). The table fills them from the engine when it
// reads its definitions and the maintenance operations turn them into
// engine definitions again.
//
// Sizes: setting DataType applies the type's default size (strings 20,
// bytes 16, BCD 4, arrays 10, GUIDs 38, every other type 0); a size that
// does not suit the type raises "Invalid field size" (the engine's size
// rule, CheckFieldSize). The full constructor takes type and size as given
// once they pass that rule.
#pragma once

#include <cstdint>
#include <string>

#include "db/fields/definitions.h"

namespace vortaq::components {

class TVORTAQTable;

enum TFieldCharCase : std::uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

// The default size of a field of a type.
int DefaultFieldSize(db::TFieldType DataType);

class TVORTAQFieldDef : public db::TNamedItem {
 public:
  explicit TVORTAQFieldDef(db::TCollection* Collection) : db::TNamedItem(Collection) {}
  // Checks the size for the type, then stores every value unchanged.
  TVORTAQFieldDef(db::TCollection* Collection, const std::string& Name, db::TFieldType DataType,
                  int Size, bool Required, const std::string& DefaultValue,
                  const std::string& MinValue, const std::string& MaxValue,
                  const std::string& Description, TFieldCharCase CharCase,
                  std::uint8_t Compression, int FieldNo);
  std::string ClassName() const override { return "TVORTAQFieldDef"; }

  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int Value) { FFieldNo = Value; }
  db::TFieldType DataType() const { return FDataType; }
  void SetDataType(db::TFieldType Value);
  int Size() const { return FSize; }
  void SetSize(int Value);
  db::TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(db::TFieldAttributes Value);
  bool Required() const { return FAttributes.Contains(db::faRequired); }
  void SetRequired(bool Value);
  const std::string& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const std::string& Value);
  const std::string& MinValue() const { return FMinValue; }
  void SetMinValue(const std::string& Value);
  const std::string& MaxValue() const { return FMaxValue; }
  void SetMaxValue(const std::string& Value);
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value);
  TFieldCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TFieldCharCase Value);
  std::uint8_t Compression() const { return FCompression; }
  void SetCompression(std::uint8_t Value);

  // The class the table's dataset uses for the type; nullptr outside a
  // TVORTAQFieldDefs.
  const db::TFieldClass* FieldClass() const;
  // A field of FieldClass owned by Owner, on the collection's dataset:
  // size, name (FieldName, else this name), Required, ReadOnly, FixedChar
  // for faFixed or ftFixedChar. Nothing is left on failure.
  db::TField* CreateField(db::TComponent* Owner, const std::string& FieldName = "");

  // From a framework TFieldDef (number, name, type, size, attributes; the
  // extra values keep theirs) or from another TVORTAQFieldDef (all).
  void Assign(const db::TPersistent* Source) override;
  // To a framework TFieldDef: number, name, type, size, precision 0,
  // attributes, not internal-calc.
  void AssignTo(db::TPersistent* Dest) const override;

 private:
  int FFieldNo = 0;
  int FSize = 0;
  db::TFieldType FDataType = db::ftUnknown;
  db::TFieldAttributes FAttributes;
  std::string FDefaultValue;
  std::string FMinValue;
  std::string FMaxValue;
  std::string FDescription;
  TFieldCharCase FCharCase = fcNoChange;
  std::uint8_t FCompression = 0;
};

class TVORTAQFieldDefs : public db::TDefCollection {
 public:
  explicit TVORTAQFieldDefs(TVORTAQTable* Owner);
  std::string ClassName() const override { return "TVORTAQFieldDefs"; }

  TVORTAQFieldDef* Items(int Index) const;
  TVORTAQFieldDef* AddFieldDef();
  TVORTAQFieldDef* InsertFieldDef(int InsertPos);
  // An empty name raises "Field name missing"; a failing value frees the
  // new item again.
  TVORTAQFieldDef* Add(const std::string& Name, db::TFieldType DataType, int Size = 0,
                       bool Required = false, const std::string& DefaultValue = "",
                       const std::string& MinValue = "", const std::string& MaxValue = "",
                       const std::string& Description = "", TFieldCharCase CharCase = fcNoChange,
                       std::uint8_t Compression = 0, int FieldNo = 0);
  TVORTAQFieldDef* Insert(int InsertPos, const std::string& Name, db::TFieldType DataType,
                          int Size = 0, bool Required = false,
                          const std::string& DefaultValue = "", const std::string& MinValue = "",
                          const std::string& MaxValue = "", const std::string& Description = "",
                          TFieldCharCase CharCase = fcNoChange, std::uint8_t Compression = 0,
                          int FieldNo = 0);
  // Raises "Field '%s' not found".
  TVORTAQFieldDef* Find(const std::string& Name) const;
  // Reloads through the table's framework definitions unless updated.
  void Update();

 private:
  TVORTAQTable* FTable;
};

}  // namespace vortaq::components
