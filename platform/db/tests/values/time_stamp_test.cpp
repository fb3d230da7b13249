// Time stamps against the day numbers and dates of Python's datetime
// (tests/data/time_stamps.txt).
#include "db/values/time_stamp.h"

#include <gtest/gtest.h>

#include <cmath>

#include <fstream>
#include <sstream>

#include "library/values/rtl_errors.h"

namespace vortaq::db {
namespace {
namespace time_stamp_test {

// Runs dates and times from a data file through encoding, time stamps, milliseconds and decoding,
// and expects them to come back unchanged. A row holds the calendar fields, the day number, the
// milliseconds since midnight and the signed count of days from TDateTime 0. The other tests check
// the refusals at both ends of the calendar and the clock functions.
struct Row {
  int y, mo, d, h, mi, s, ms;
  std::int32_t day, msOfDay, daysFromEpoch;
};

std::vector<Row> ReadRows() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/time_stamps.txt");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Row r;
    // Takes the separators between the figures, whatever character they are.
    char c;
    std::istringstream is(line);
    is >> r.y >> c >> r.mo >> c >> r.d >> r.h >> c >> r.mi >> c >> r.s >> c >> r.ms >> r.day >>
        r.msOfDay >> r.daysFromEpoch;
    rows.push_back(r);
  }
  return rows;
}

TEST(TimeStamp, MatchesPythonDayNumbers) {
  const auto rows = ReadRows();
  // Without this an empty or unopened file would pass, as the loop would check nothing.
  ASSERT_GT(rows.size(), 40u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.day);
    const TDateTime date = EncodeDate(r.y, r.mo, r.d);
    EXPECT_EQ(date, r.daysFromEpoch);
    const TDateTime time = EncodeTime(r.h, r.mi, r.s, r.ms);
    // Before day 0 the time fraction counts away from zero: day -1 at 06:00 is -1.25, not -0.75.
    const TDateTime value = date >= 0 ? date + time : date - time;
    const TTimeStamp stamp = DateTimeToTimeStamp(value);
    EXPECT_EQ(stamp.Date, r.day);
    EXPECT_EQ(stamp.Time, r.msOfDay);
    EXPECT_EQ(TimeStampToMSecs(stamp), static_cast<double>(r.day) * 86400000.0 + r.msOfDay);
    EXPECT_EQ(MSecsToTimeStamp(TimeStampToMSecs(stamp)), stamp);
    EXPECT_EQ(DateTimeToTimeStamp(TimeStampToDateTime(stamp)), stamp);
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}),
              (std::vector<int>{r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms}));
  }
}

TEST(TimeStamp, RefusesValuesOutsideTheCalendar) {
  EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(-693594.0), EConvertError);  // day 0
  EXPECT_THROW(DateTimeToTimeStamp(2958466.0), EConvertError);  // 10000-01-01
  // Day numbers start at 1, so the lowest value taken is 86400000, day 1 at midnight.
  EXPECT_THROW(MSecsToTimeStamp(0), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{86400000, 1}), EConvertError);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(TimeStamp, ClockReadsToday) {
  const TTimeStamp now = DateTimeToTimeStamp(Now());
  EXPECT_EQ(DateTimeToTimeStamp(Date()).Time, 0);
  // Time() lies on TDateTime day 0, which leaves just the fraction of the day.
  EXPECT_LT(Time(), 1.0);
  EXPECT_GT(now.Date, 738000);  // after 2021
}

}  // namespace time_stamp_test
}  // namespace
}  // namespace vortaq::db
