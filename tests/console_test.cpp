// SPDX-License-Identifier: MIT
// The key queue behind getch/kbhit, and the scripted keyboard.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "screen/backend.h"
#include "screen/console.h"
#include "screen/script_backend.h"

namespace {

// Reads codes with getch until the quit arrives (0, SCAN_QUIT), which is
// left out; a bound keeps a broken queue from hanging the test.
std::vector<int> codes_until_quit() {
    std::vector<int> codes;
    for (int i = 0; i < 1000; ++i) {
        int code = getch();
        // The code counts as the quit only right after a 0, which was stored on the pass before
        // and so has to be taken out again.
        if (code == SCAN_QUIT && !codes.empty() && codes.back() == 0) {
            codes.pop_back();
            return codes;
        }
        codes.push_back(code);
    }
    ADD_FAILURE() << "no quit";
    return codes;
}

}  // namespace

TEST(KeyQueue, ExtendedKeysComeAsTwoCodesAndKbhitTakesNothing) {
    script_keys("");
    push_extended_key(SCAN_F1);
    push_key_code('a');
    EXPECT_NE(kbhit(), 0);
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(keys_waiting(), 3);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), SCAN_F1);
    EXPECT_NE(kbhit(), 0);
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(script_waits, 0);
}

TEST(KeyQueue, QuitGoesBeforeQueuedKeysAndRepeats) {
    script_keys("");
    push_key_code('a');
    push_extended_key(SCAN_F3);
    request_quit();
    EXPECT_TRUE(quit_requested());
    EXPECT_NE(kbhit(), 0);
    // Reading the pair twice shows that the quit is not used up, and that 'a' and F3 do not come
    // out between.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(getch(), 0);
        EXPECT_EQ(getch(), SCAN_QUIT);
    }
    EXPECT_EQ(script_waits, 0);
}

TEST(KeyQueue, QuitAfterTheZeroOfAKeyTakesThePlaceOfItsScanCode) {
    script_keys("");
    push_extended_key(SCAN_F1);
    push_key_code('b');
    EXPECT_EQ(getch(), 0);
    request_quit();
    // The caller has read the 0 and takes the next code as a scan code, so a full pair here would
    // be misread; from the next read on the quit comes as 0 and SCAN_QUIT again.
    EXPECT_EQ(getch(), SCAN_QUIT);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), SCAN_QUIT);
}

TEST(KeyQueue, FullQueueDropsNewKeysAndNeverHalfAKey) {
    script_keys("");
    // These 255 codes leave one of the 256 places free, too few for the two codes of an extended
    // key.
    for (int i = 0; i < 255; ++i) push_key_code(static_cast<uint8_t>('A' + i % 26));
    push_extended_key(SCAN_F2);  // one place left: dropped whole
    push_key_code('!');          // fills the last place
    push_key_code('?');          // dropped
    EXPECT_EQ(keys_waiting(), 256);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(getch(), 'A' + i % 26) << i;
    EXPECT_EQ(getch(), '!');
    EXPECT_EQ(keys_waiting(), 0);
    // The ring wraps and keeps working.
    push_extended_key(SCAN_F5);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), SCAN_F5);
}

TEST(KeyQueue, ResetClearsKeysAndQuit) {
    script_keys("");
    push_extended_key(SCAN_F1);
    // F1 is left half read, so the reset has to drop its waiting scan code too.
    EXPECT_EQ(getch(), 0);
    request_quit();
    reset_console();
    EXPECT_FALSE(quit_requested());
    EXPECT_EQ(keys_waiting(), 0);
    push_key_code('z');
    EXPECT_EQ(getch(), 'z');
}

TEST(Script, EveryKeyNameTypesItsCodes) {
    script_keys("F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 Up Down Left Right Home End PgUp PgDn Ins Del "
                "Enter Esc Tab Backspace Space a Z 7 ; / f4 ESC NoSuchKey");
    // F11 and F12 are 133 and 134 and do not follow on from F10 at 68. Key names also match in
    // another case, as f4 and ESC show, single letters keep theirs, and NoSuchKey types nothing.
    std::vector<int> expected = {0, 59, 0, 60, 0, 61, 0, 62, 0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68,
                                 0, 133, 0, 134, 0, 72, 0, 80, 0, 75, 0, 77, 0, 71, 0, 79, 0, 73, 0, 81,
                                 0, 82, 0, 83, 13, 27, 9, 8, ' ', 'a', 'Z', '7', ';', '/', 0, 62, 27};
    EXPECT_EQ(codes_until_quit(), expected);
}

TEST(Script, OneBatchPerWaitThenQuit) {
    script_keys("F4 x|\tF3  | |Enter");
    EXPECT_EQ(kbhit(), 0);  // nothing is typed before the program waits
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(script_waits, 1);
    EXPECT_EQ(getch(), SCAN_F4);
    EXPECT_EQ(getch(), 'x');
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), SCAN_F3);
    EXPECT_EQ(script_waits, 2);
    EXPECT_EQ(getch(), 13);  // the empty batch typed nothing, so it waited again
    EXPECT_EQ(script_waits, 4);
    EXPECT_FALSE(quit_requested());
    // Wait 1 typed F4 and x, wait 2 F3, wait 3 nothing and wait 4 Enter; the fifth finds the
    // script used up and brings the quit.
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), SCAN_QUIT);
    EXPECT_EQ(script_waits, 5);
    EXPECT_EQ(script_presents, 5);  // every wait shows the frame first
}

TEST(Script, QuitKeyAndEmptyScript) {
    script_keys("F1 | Quit");
    EXPECT_EQ(codes_until_quit(), (std::vector<int>{0, SCAN_F1}));
    EXPECT_EQ(script_waits, 2);
    // A blank script has no batch at all, so the first wait brings the quit, unlike the blank
    // batch between two bars, which takes a wait of its own.
    script_keys("   ");
    EXPECT_EQ(codes_until_quit(), std::vector<int>{});
    EXPECT_EQ(script_waits, 1);
}

TEST(Script, BeepsAreCountedAndTakeNoTime) {
    script_keys("");
    sound(660);
    delay(100000);
    nosound();
    sound(660);
    EXPECT_EQ(script_beeps, 2);
}

TEST(Script, OpenFailsWithTheGivenError) {
    char error[64] = "";
    script_open_error = "No display here";
    EXPECT_FALSE(backend_open("MIC1 - MIC1.D1", error, sizeof error));
    EXPECT_STREQ(error, "No display here");
    // The setting stays until it is cleared, and later opens would fail with it.
    script_open_error = nullptr;
    EXPECT_TRUE(backend_open("MIC1 - MIC1.D1", error, sizeof error));
    backend_close();
}

TEST(Script, TerminatingSignalsBecomeAQuitWhileOpen) {
    char error[64];
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        script_keys("F1");
        // Opening has to succeed before the signal is raised, since the default action of these
        // signals would end the test process.
        ASSERT_TRUE(backend_open("MIC1", error, sizeof error));
        raise(signal_number);
        EXPECT_TRUE(quit_requested()) << signal_number;
        EXPECT_NE(kbhit(), 0);
        EXPECT_EQ(getch(), 0);
        EXPECT_EQ(getch(), SCAN_QUIT);
        backend_close();
        // With no new action given, sigaction only reads the current one, which shows whether
        // closing put the default back.
        struct sigaction action;
        sigaction(signal_number, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal_number;
    }
    script_keys("");
}
