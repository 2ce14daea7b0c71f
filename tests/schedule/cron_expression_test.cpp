/*
 * Pins the full message of CronSyntaxError for a range of wrong cron texts, as this is what a user
 * gets to read. Each row is parsed, has to throw, and has its message compared in full.
 */
#include <gtest/gtest.h>

#include <string>

#include "schedule/cron_expression.h"

namespace larkbox::schedule {
namespace {

// The schedule text's fire times go through CronExpression in
// schedule_trigger_test.cpp; here, what a user reads when a text is wrong.
TEST(CronExpression, ErrorsNameTheFieldAndWhatIsWrongWithIt) {
    // A message quotes the part at fault: for "1,a" that is 'a', not the whole list. In "0 0 30
    // feb *" each field is valid alone, and only the combination is rejected.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"0 25 * * *", "Invalid hour field '25': 25 is outside 0-23"},
        {"60 * * * *", "Invalid minute field '60': 60 is outside 0-59"},
        {"0 0 0 * *", "Invalid day of month field '0': 0 is outside 1-31"},
        {"0 0 * foo *", "Invalid month field 'foo': unknown name 'foo'"},
        {"0 0 * * sunday", "Invalid day of week field 'sunday': unknown name 'sunday'"},
        {"0 0 * * 1-", "Invalid day of week field '1-': a value is missing"},
        {"5-1 * * * *", "Invalid minute field '5-1': the range runs backwards"},
        {"*/x * * * *", "Invalid minute field '*/x': the step is not a number"},
        {"*/0 * * * *", "Invalid minute field '*/0': the step must be at least 1"},
        {"1,a * * * *", "Invalid minute field 'a': 'a' is not a number"},
        {"* * * *", "A cron expression has 5 fields, '* * * *' has 4"},
        {"0 0 30 feb *", "The cron expression '0 0 30 feb *' matches no date"},
    };
    for (const auto& c : cases) {
        try {
            CronExpression::parse(c.text);
            // Reached when parse returns normally. The failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const CronSyntaxError& e) {
            EXPECT_EQ(e.what(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace larkbox::schedule
