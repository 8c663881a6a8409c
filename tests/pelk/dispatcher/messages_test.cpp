// Message and setting commands end to end.
#include "pelk_run.h"

// While fn runs, the scope path is ./fn/. A selection of [0] prints under the root prefix instead,
// no selection prints under the full path, and an empty [] drops the prefix. The newline at the
// start of the expected bare and plain texts proves that nothing precedes them on their line.
TEST(Messages, EchoAndWarnWithScopeSelections) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-command", "fn : -e[0] root -e[] bare -echo deep -warn careful -warn[] plain", "-fn",
                                 "-echo", "a\\tb"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ root")) << r.err;
  EXPECT_TRUE(r.has("\nbare")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./fn/ deep")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./fn/ *** Warning *** careful")) << r.err;
  EXPECT_TRUE(r.has("\n*** Warning *** plain")) << r.err;
  // The argument holds a backslash followed by the letter t, while the expected text holds a real
  // tab, so this also checks that -echo expands escape sequences.
  EXPECT_TRUE(r.has("[pelk]-0./ a\tb")) << r.err;
}

// If the muted -echo did not take -nonsense as its argument, that word would be left to run as an
// item of its own. Status 0 rules this out, and the second -echo shows that output is back after
// -v +.
TEST(Messages, SilencedEchoStillConsumesItsArgument) {
  REQUIRE_PELK();
  const PelkResult r = run_pelk({"-v", "-", "-echo", "-nonsense", "-v", "+", "-echo", "shown"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.has("nonsense")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ shown")) << r.err;
}

TEST(Settings, StatusProgressAndSeed) {
  REQUIRE_PELK();
  // Out-of-range progress is not an error: 150 is capped to 100 and -5 switches the indicator off.
  // The second -srand finds no number, so it picks a random seed and must leave -echo in place to
  // run.
  const PelkResult r = run_pelk({"-status", "working", "-progress", "150", "-progress", "-5", "-progress", "42",
                                 "-srand", "12", "-srand", "-echo", "after"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Set status to 'working'.")) << r.err;
  EXPECT_TRUE(r.has("Set progress indice to 100%.")) << r.err;
  EXPECT_TRUE(r.has("Disable progress indice.")) << r.err;
  EXPECT_TRUE(r.has("Set progress indice to 42%.")) << r.err;
  EXPECT_TRUE(r.has("Set random generator seed to 12.")) << r.err;
  EXPECT_TRUE(r.has("Set random generator seed to random.")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ after")) << r.err;
  // Unlike -srand, -progress needs its argument, so a word that is not a number stops the run
  // instead of being left as the next item.
  const PelkResult bad = run_pelk({"-progress", "half"});
  EXPECT_EQ(bad.status, 255);
  EXPECT_TRUE(bad.has("Command '-progress': Invalid argument 'half'.")) << bad.err;
}

TEST(Settings, VerbosityReports) {
  REQUIRE_PELK();
  // The level goes from 2 to 1 and then to -3. The first two changes are reported, and the last is
  // expected to leave no message.
  const PelkResult r = run_pelk({"-v", "2", "-v", "-", "-v", "-3"});
  EXPECT_TRUE(r.has("Set verbosity level to 2.")) << r.err;
  EXPECT_TRUE(r.has("Decrement verbosity level (set to 1).")) << r.err;
  EXPECT_FALSE(r.has("Set verbosity level to -3.")) << r.err;
}

TEST(Settings, RenderingSettingsTakeValidArgumentsOnly) {
  // Most settings appear twice, once with a value and once followed directly by -echo. The second
  // use must fall back to its default, such as focale 700 or shininess 0.8, and must not swallow
  // the -echo. The letters a to e show that those commands still ran.
  REQUIRE_PELK();
  // An argument that is not valid stays in the pipeline and runs next (here, an -echo).
  const PelkResult r = run_pelk({"-focale3d", "500", "-f3d", "-echo", "a", "-specl3d", "0.5", "-ss3d", "-echo", "c",
                                 "-mode3d", "-1", "-md3d", "-echo", "d", "-double3d", "0", "-db3d", "-echo", "e",
                                 "-light3d", "1,2,3", "-l3d", "-echo", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.has("Set 3d focale to 500.")) << r.err;
  EXPECT_TRUE(r.has("Set 3d focale to 700.")) << r.err;
  EXPECT_TRUE(r.has("Set lightness of 3d specular light to 0.5.")) << r.err;
  EXPECT_TRUE(r.has("Set shininess of 3d specular light to 0.8.")) << r.err;
  EXPECT_TRUE(r.has("Set static 3d rendering mode to bounding-box.")) << r.err;
  EXPECT_TRUE(r.has("Set dynamic 3d rendering mode to bounding-box.")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ c")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ d")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ e")) << r.err;
  EXPECT_TRUE(r.has("Disable double-sided mode for 3d rendering.")) << r.err;
  EXPECT_TRUE(r.has("Enable double-sided mode for 3d rendering.")) << r.err;
  EXPECT_TRUE(r.has("Set 3d light position to (1,2,3).")) << r.err;
  EXPECT_TRUE(r.has("Reset 3d light to default.")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ a")) << r.err;
  EXPECT_TRUE(r.has("[pelk]-0./ b")) << r.err;
}
