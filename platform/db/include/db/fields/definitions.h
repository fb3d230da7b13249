// Field and index definitions: the description of a dataset's columns and
// indexes, as the dataset reads it from its table or a program declares it.
//
// TNamedItem is a collection item with a name, unique (ignoring case)
// within a TDefCollection when not empty ("Duplicate name '%s' in %s").
// TDefCollection knows its dataset (which reloads the definitions on
// Update and hears of changes through DefChanged) and an Updated flag.
//
// TFieldDef: name, number (its position + 1 unless set), type, size,
// precision, attributes (faRequired, faReadonly, faFixed) and whether it
// is an internal calculated field; CreateField makes the field object of
// the dataset's class for the type. TIndexDef: name (empty for the primary
// index), the fields separated by ";", the descending and case-insensitive
// fields, an expression, and the options.
#pragma once

#include <string>

#include "db/classes/collections.h"
#include "db/fields/field.h"
#include "db/fields/field_types.h"

namespace vortaq::db {

class TStrings;

class TNamedItem : public TCollectionItem {
 public:
  explicit TNamedItem(TCollection* collection) : TCollectionItem(collection) {}
  std::string ClassName() const override { return "TNamedItem"; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }

 private:
  std::string name_;
};

class TDefCollection : public TOwnedCollection {
 public:
  TDefCollection(IFieldDataSet* dataSet, TPersistent* owner, TItemFactory factory);
  std::string ClassName() const override { return "TDefCollection"; }

  IFieldDataSet* DataSet() const { return dataSet_; }
  bool Updated = false;
  TNotifyEvent OnUpdate;

  // The item of that name (ignoring case), or nullptr / -1.
  TNamedItem* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  void GetItemNames(TStrings& list) const;

 protected:
  void Update(TCollectionItem* item) override;
  TComponent* DataSetComponent() const;

 private:
  IFieldDataSet* dataSet_;
};

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(TCollection* collection) : TNamedItem(collection) {}
  std::string ClassName() const override { return "TFieldDef"; }

  int FieldNo() const { return fieldNo_ > 0 ? fieldNo_ : Index() + 1; }
  void SetFieldNo(int fieldNo) { fieldNo_ = fieldNo; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type);
  int Size() const { return size_; }
  void SetSize(int size);
  int Precision() const { return precision_; }
  void SetPrecision(int precision);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes);
  bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool value);
  bool InternalCalcField() const { return internalCalc_; }
  void SetInternalCalcField(bool value);

  // The dataset's class for the type, or the default class.
  const TFieldClass* FieldClass() const;
  // A field of FieldClass owned by owner, bound to the collection's
  // dataset: size, name (fieldName, else this name), Required, ReadOnly,
  // FixedChar for faFixed or ftFixedChar, precision; a type without a class
  // raises "Field '%s' is of an unknown type". On failure nothing is left.
  TField* CreateField(TComponent* owner, const std::string& fieldName = "");

  void Assign(const TPersistent* source) override;

 private:
  int fieldNo_ = 0;
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_;
  bool internalCalc_ = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(IFieldDataSet* dataSet, TPersistent* owner = nullptr);
  std::string ClassName() const override { return "TFieldDefs"; }

  TFieldDef* Items(int index) const;
  TFieldDef* AddFieldDef();
  // An empty name raises "Field name missing".
  TFieldDef* Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  // Raises "Field '%s' not found".
  TFieldDef* Find(const std::string& name) const;
  // Has the dataset reload the definitions unless Updated.
  void Update();
};

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(TCollection* collection) : TNamedItem(collection) {}
  std::string ClassName() const override { return "TIndexDef"; }

  std::string Fields;
  std::string DescFields;
  std::string CaseInsFields;
  std::string Expression;
  std::string Source;
  int GroupingLevel = 0;
  TIndexOptions Options;

  // "<Primary>" for the unnamed primary index.
  std::string DisplayName() const override;
  void Assign(const TPersistent* source) override;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(IFieldDataSet* dataSet, TPersistent* owner = nullptr);
  std::string ClassName() const override { return "TIndexDefs"; }

  TIndexDef* Items(int index) const;
  TIndexDef* AddIndexDef();
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // Raises "Index '%s' not found".
  TIndexDef* Find(const std::string& name) const;
  // Raises "No index for fields '%s'".
  TIndexDef* FindIndexForFields(const std::string& fields) const;
  // An index whose fields are exactly these (ignoring case), else one whose
  // fields begin with them; indexes that are descending or expressions are
  // skipped, and with caseInsensitive those without ixCaseInsensitive.
  TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive) const;
  void Update();
};

}  // namespace vortaq::db
