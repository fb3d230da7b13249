// Date and time fields over the engine's stored forms.
#include "db/fields/date_time_fields.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/values/time_stamp.h"
#include "library/values/rtl_errors.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace date_time_fields_test {

using testing::RecordDataSet;

// Stores dates and times through the fields and checks the raw record bytes, the values read back
// and the texts. A date is kept as a day number and a time as milliseconds within the day, so one
// value given to three fields loses its time in the first and its date in the second. The later
// tests cover negative values, refused input and stored numbers outside the valid range.
TEST(DateTimeFields, StoredForms) {
  RecordDataSet ds;
  auto* d = ds.Add<TDateField>("data");
  auto* t = ds.Add<TTimeField>("hora");
  auto* dt = ds.Add<TDateTimeField>("quando");
  const TDateTime v = EncodeDate(2024, 3, 5) + EncodeTime(9, 7, 5, 250);
  d->SetAsDateTime(v);
  t->SetAsDateTime(v);
  dt->SetAsDateTime(v);
  // 2024-03-05 is day 738950 (Python's toordinal).
  EXPECT_EQ(ds.Raw(d), (std::vector<std::uint8_t>{0x86, 0x46, 0x0B, 0x00}));
  EXPECT_EQ(d->AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(t->AsDateTime(), EncodeTime(9, 7, 5, 250));
  const TTimeStamp stamp = DateTimeToTimeStamp(dt->AsDateTime());
  EXPECT_EQ(stamp.Date, 738950);
  // 9 h 7 min 5 s is 32825 seconds; with 250 ms that makes 32825250.
  EXPECT_EQ(stamp.Time, 32825250);
  EXPECT_EQ(d->DisplayText(), "05/03/2024");
  EXPECT_EQ(t->DisplayText(), "09:07:05");
  EXPECT_EQ(dt->DisplayText(), "05/03/2024 09:07:05");
  dt->DisplayFormat = "yyyy-mm-dd";
  EXPECT_EQ(dt->DisplayText(), "2024-03-05");
  // DisplayFormat changes only DisplayText; the text for editing keeps the default form.
  EXPECT_EQ(dt->Text(), "05/03/2024 09:07:05");
}

TEST(DateTimeFields, DatesBeforeTheEpochAndTexts) {
  RecordDataSet ds;
  auto* d = ds.Add<TDateField>("d");
  auto* dt = ds.Add<TDateTimeField>("dt");
  // The whole part goes back one day from 1899-12-30, but the fraction still counts forward from
  // midnight: 0.25 of a day is 06:00.
  dt->SetAsDateTime(-1.25);  // 1899-12-29 06:00
  EXPECT_EQ(dt->AsString(), "29/12/1899 06:00:00");
  EXPECT_DOUBLE_EQ(dt->AsDateTime(), -1.25);
  d->SetAsString("01/01/0001");
  EXPECT_EQ(d->AsVariant().VarType(), varDate);
  EXPECT_EQ(DateTimeToTimeStamp(d->AsDateTime()).Date, 1);
  EXPECT_THROW(d->SetAsString("31/02/2024"), EConvertError);
  EXPECT_THROW(dt->SetAsDateTime(std::nan("")), EConvertError);
  // Three million days from 1899 falls after the year 9999.
  EXPECT_THROW(dt->SetAsDateTime(3e6), EConvertError);
  // Blank text clears the field instead of failing as a bad date.
  d->SetAsString(" ");
  EXPECT_TRUE(d->IsNull());
  EXPECT_EQ(d->AsDateTime(), 0);
  EXPECT_EQ(d->DisplayText(), "");
}

TEST(DateTimeFields, InvalidStoredValuesReadAsNull) {
  RecordDataSet ds;
  auto* d = ds.Add<TDateField>("d");
  auto* t = ds.Add<TTimeField>("t");
  // Day numbers start at 1, which is 01/01/0001.
  ds.SetRaw(d, {0, 0, 0, 0});              // day 0
  // The bytes are 0x05265C00, a full day; the last valid time is one millisecond less.
  ds.SetRaw(t, {0x00, 0x5C, 0x26, 0x05});  // 86400000 ms
  EXPECT_TRUE(d->IsNull());
  EXPECT_TRUE(t->IsNull());
  EXPECT_TRUE(d->AsVariant().IsNull());
  EXPECT_EQ(t->DisplayText(), "");
}

}  // namespace date_time_fields_test
}  // namespace
}  // namespace vortaq::db
