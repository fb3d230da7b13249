// The framework's default field class of each type.
#include "db/fields/binary_fields.h"
#include "db/fields/date_time_fields.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"

namespace vortaq::db {
namespace {

template <class F>
TField* Make(TComponent* owner) {
  return new F(owner);
}

const TFieldClass kString{"TStringField", Make<TStringField>};
const TFieldClass kWideString{"TWideStringField", Make<TWideStringField>};
const TFieldClass kGuid{"TGuidField", Make<TGuidField>};
const TFieldClass kSmallint{"TSmallintField", Make<TSmallintField>};
const TFieldClass kInteger{"TIntegerField", Make<TIntegerField>};
const TFieldClass kWord{"TWordField", Make<TWordField>};
const TFieldClass kAutoInc{"TAutoIncField", Make<TAutoIncField>};
const TFieldClass kLargeint{"TLargeintField", Make<TLargeintField>};
const TFieldClass kBoolean{"TBooleanField", Make<TBooleanField>};
const TFieldClass kFloat{"TFloatField", Make<TFloatField>};
const TFieldClass kCurrency{"TCurrencyField", Make<TCurrencyField>};
const TFieldClass kBCD{"TBCDField", Make<TBCDField>};
const TFieldClass kDate{"TDateField", Make<TDateField>};
const TFieldClass kTime{"TTimeField", Make<TTimeField>};
const TFieldClass kDateTime{"TDateTimeField", Make<TDateTimeField>};
const TFieldClass kBytes{"TBytesField", Make<TBytesField>};
const TFieldClass kVarBytes{"TVarBytesField", Make<TVarBytesField>};
const TFieldClass kBlob{"TBlobField", Make<TBlobField>};
const TFieldClass kMemo{"TMemoField", Make<TMemoField>};
const TFieldClass kGraphic{"TGraphicField", Make<TGraphicField>};

}  // namespace

const TFieldClass* DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      return &kString;
    case ftWideString:
      return &kWideString;
    case ftGuid:
      return &kGuid;
    case ftSmallint:
      return &kSmallint;
    case ftInteger:
      return &kInteger;
    case ftWord:
      return &kWord;
    case ftAutoInc:
      return &kAutoInc;
    case ftLargeint:
      return &kLargeint;
    case ftBoolean:
      return &kBoolean;
    case ftFloat:
      return &kFloat;
    case ftCurrency:
      return &kCurrency;
    case ftBCD:
      return &kBCD;
    case ftDate:
      return &kDate;
    case ftTime:
      return &kTime;
    case ftDateTime:
      return &kDateTime;
    case ftBytes:
      return &kBytes;
    case ftVarBytes:
      return &kVarBytes;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return &kBlob;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return &kMemo;
    case ftGraphic:
      return &kGraphic;
    default:
      return nullptr;
  }
}

}  // namespace vortaq::db
