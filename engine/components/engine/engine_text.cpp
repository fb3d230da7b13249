// The engine component's text-index and locale methods: the application's
// texts become the engine's 8-bit texts and character sets, the engine
// object answers, and its names come back as the application's texts.
#include "components/engine/vortaq_engine.h"

#include "db/values/engine_text.h"
#include "library/text/text_routines.h"

namespace vortaq::components {

void TVORTAQEngine::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                  const std::string& WordBuffer, TVORTAQStringList& WordList,
                                  const std::string& SpaceChars, const std::string& IncludeChars,
                                  bool Occurrences, bool PartialWords) {
  std::string table = db::ToEngineText(TableName);
  std::string field = db::ToEngineText(FieldName);
  const std::string words = db::ToEngineText(WordBuffer);
  TWordListOptions options;
  options.Occurrences = Occurrences;
  options.PartialWords = PartialWords;
  // The length is that of the converted text, which can differ from WordBuffer's. The pointer
  // leads into the local string, which lives until the call returns.
  FHandle->BuildWordList(table, field, words.data(), static_cast<std::int32_t>(words.size()),
                         WordList, StrToCharSet(db::ToEngineText(SpaceChars)),
                         StrToCharSet(db::ToEngineText(IncludeChars)), options);
}

// The two character texts are both input and output: they go in as sets, the engine may change the
// sets, and the results replace the texts.
void TVORTAQEngine::GetDefaultTextIndexParams(db::TStrings& StopWordsList,
                                              std::string& TextSpaceChars,
                                              std::string& TextIncludeChars) const {
  // The engine works on locals, so a failure up to the end of its call leaves the caller's list
  // and texts as they were.
  TLocaleStringList stopWords;
  TCharSet space = StrToCharSet(db::ToEngineText(TextSpaceChars));
  TCharSet include = StrToCharSet(db::ToEngineText(TextIncludeChars));
  TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
  StopWordsList.BeginUpdate();
  try {
    StopWordsList.Clear();
    for (int i = 0; i < stopWords.Count(); ++i)
      StopWordsList.Add(db::FromEngineText(stopWords.Strings(i)));
  } catch (...) {
    // EndUpdate must match BeginUpdate on the failing path too, or the list would stay in its
    // updating state. The list may then be partly filled, while both texts keep their old values.
    StopWordsList.EndUpdate();
    throw;
  }
  StopWordsList.EndUpdate();
  TextSpaceChars = db::FromEngineText(CharSetToStr(space));
  TextIncludeChars = db::FromEngineText(CharSetToStr(include));
}

// Asks TDataEngine directly, while the other locale methods here go through FHandle.
bool TVORTAQEngine::IsValidLocale(std::int32_t LocaleID) const {
  return TDataEngine::IsValidLocale(static_cast<TLocaleID>(LocaleID));
}

bool TVORTAQEngine::IsValidLocaleConstant(const std::string& LocaleConstant) const {
  return FHandle->IsValidLocaleConstant(db::ToEngineText(LocaleConstant));
}

// The identifier leaves as a signed 32-bit number; ConvertIDToLocaleConstant casts it back to
// TLocaleID.
std::int32_t TVORTAQEngine::ConvertLocaleConstantToID(const std::string& LocaleConstant) const {
  return static_cast<std::int32_t>(
      FHandle->ConvertLocaleConstantToID(db::ToEngineText(LocaleConstant)));
}

std::string TVORTAQEngine::ConvertIDToLocaleConstant(std::int32_t LocaleID) const {
  return db::FromEngineText(FHandle->ConvertIDToLocaleConstant(static_cast<TLocaleID>(LocaleID)));
}

void TVORTAQEngine::GetLocaleNames(db::TStrings& List) const {
  // The names are fetched before the list is cleared, so a failed fetch leaves List untouched.
  std::vector<TLocaleName> names;
  FHandle->GetLocaleNames(names);
  List.BeginUpdate();
  try {
    List.Clear();
    for (const TLocaleName& name : names) List.Add(db::FromEngineText(name.Name));
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

}  // namespace vortaq::components
