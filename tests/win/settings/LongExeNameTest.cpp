// An executable whose name makes the settings key path longer than 79 characters
// still keeps its settings under its full name.
#include <gtest/gtest.h>

#include <string>

#include "settings/RawRegistry.h"
#include "settings/Settings.h"
#include "support/MessageBoxWatcher.h"

namespace {

const std::string ProgramKey =
    "SOFTWARE\\Zelvantrik\\settings_under_an_executable_name_that_makes_the_key_path_long";

TEST(LongExeName, SettingsAreStoredAndReadUnderTheWholeName) {
    MessageBoxWatcher watcher;
    DeleteKeyTree(ProgramKey);
    ASSERT_GT((ProgramKey + "\\Default").size(), 79u);

    EXPECT_EQ(ReadSettingText("Default", "ComPort", "COM1:", 6), "COM1:");
    WriteSettingText("Default", "ComPort", "COM3:");
    EXPECT_EQ(ReadSettingText("Default", "ComPort", "COM1:", 6), "COM3:");

    RawValue stored{};
    EXPECT_TRUE(ReadRawValue(ProgramKey + "\\Default", "ComPort", stored));
    EXPECT_EQ(stored, TextValue("COM3:"));
    EXPECT_TRUE(watcher.Messages().empty());
    DeleteKeyTree(ProgramKey);
}

}  // namespace
