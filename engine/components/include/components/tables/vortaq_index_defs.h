// The table component's own index definitions: TVORTAQIndexDef adds to the
// framework's index the fields sorted descending, the key compression and
// whether the engine keeps key statistics. The table fills them from the
// engine's index definitions (the primary index first, without a name).
//
// GetIndexForFields chooses the index for a field list ("a;b"): first an
// index whose fields are exactly those (ignoring case), then one whose
// fields begin with them followed by ";". Descending and expression indexes
// never qualify, and a case-insensitive search takes only case-insensitive
// indexes.
#pragma once

#include <cstdint>
#include <string>

#include "db/fields/definitions.h"

namespace vortaq::components {

class TVORTAQTable;

enum TIndexCompression : std::uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

class TVORTAQIndexDef : public db::TNamedItem {
 public:
  explicit TVORTAQIndexDef(db::TCollection* Collection) : db::TNamedItem(Collection) {}
  // Stores the values unchanged.
  TVORTAQIndexDef(db::TCollection* Collection, const std::string& Name, const std::string& Fields,
                  db::TIndexOptions Options, const std::string& DescFields,
                  TIndexCompression Compression, bool NoKeyStatistics);
  std::string ClassName() const override { return "TVORTAQIndexDef"; }

  // Empty for an expression index.
  std::string Fields() const;
  // Clears ixExpression.
  void SetFields(const std::string& Value);
  const std::string& FieldExpression() const { return FFieldExpression; }
  const std::string& DescFields() const { return FDescFields; }
  // A non-empty value makes the index descending.
  void SetDescFields(const std::string& Value);
  db::TIndexOptions Options() const { return FOptions; }
  // Descending without descending fields makes every field descending.
  void SetOptions(db::TIndexOptions Value);
  TIndexCompression Compression() const { return FCompression; }
  void SetCompression(TIndexCompression Value);
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  void SetNoKeyStatistics(bool Value);

  // "<Primary>" for the unnamed primary index.
  std::string DisplayName() const override;
  // From a framework TIndexDef (name, fields, descending fields, options;
  // no compression, key statistics kept) or from another TVORTAQIndexDef.
  void Assign(const db::TPersistent* Source) override;
  // To a framework TIndexDef: name, fields, descending fields, options.
  void AssignTo(db::TPersistent* Dest) const override;

 private:
  std::string FFieldExpression;
  std::string FDescFields;
  db::TIndexOptions FOptions;
  TIndexCompression FCompression = icNone;
  bool FNoKeyStatistics = false;
};

class TVORTAQIndexDefs : public db::TDefCollection {
 public:
  explicit TVORTAQIndexDefs(TVORTAQTable* Owner);
  std::string ClassName() const override { return "TVORTAQIndexDefs"; }

  TVORTAQIndexDef* Items(int Index) const;
  TVORTAQIndexDef* AddIndexDef();
  // A name already present raises "Duplicate index name '%s'".
  TVORTAQIndexDef* Add(const std::string& Name, const std::string& Fields,
                       db::TIndexOptions Options, const std::string& DescFields = "",
                       TIndexCompression Compression = icNone, bool NoKeyStatistics = false);
  // Raises "Index '%s' not found".
  TVORTAQIndexDef* Find(const std::string& Name) const;
  // Raises "No index for fields '%s'".
  TVORTAQIndexDef* FindIndexForFields(const std::string& Fields);
  // Updates first; nullptr when no index fits.
  TVORTAQIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive);
  // Reloads through the table unless updated.
  void Update();

 private:
  TVORTAQTable* FTable;
};

}  // namespace vortaq::components
