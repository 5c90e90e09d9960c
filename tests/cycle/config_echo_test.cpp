/*
 * Checks the configuration echo. With a capture cycle listening on events 0 and 1,
 * echoConfiguration sends the configuration file name as record 112 on event 0. It then sends each
 * variable and each keyword entry as name/value records on event 1, and cuts oversized values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cycle/configuration.h"
#include "tests/output/record_capture.h"

namespace kx {
namespace {

TEST(ConfigEcho, RecordsAndTheirFlagRule) {
  test::CaptureCycle c;
  c.listen({0, 1});
  c.cycle.cfgFileName = stringDuplicate("job.pcf");
  // Newest first in the list: the echo follows list order.
  c.setVar("fromDef", "d", kVarFromModuleDef);
  // Flags kVarFromCallFile and kVarDerived echo as code 201 "call"; kVarFromModuleDef and the
  // plain 20 echo as 202 "def".
  c.setVar("below", "b", 20);
  c.setVar("call", "c", kVarFromCallFile);
  c.setVar("derived", "x", kVarDerived);
  c.cycle.keywordList = keywordListAppend(c.cycle.keywordList, "*APT", "out.pof", kVarFromCallFile);
  c.cycle.keywordList = keywordListAppend(c.cycle.keywordList, "*EMPTY", "", kVarFromCallFile);
  // Repeated keywords stay separate entries in append order, and an empty value echoes as the bare
  // keyword with no trailing space.
  c.cycle.keywordList = keywordListAppend(c.cycle.keywordList, "*APT", "two words", kVarFromCallFile);
  echoConfiguration(&c.cycle);
  // Released with std::free and nulled so the capture keeps no dangling name.
  std::free(c.cycle.cfgFileName);
  c.cycle.cfgFileName = nullptr;

  const struct {
    unsigned event;
    std::uint32_t code;
    const char* name;
    const char* value;
  } expected[] = {
      {0, 112, "cfgSource", "job.pcf"},    {1, 201, "call", "\"derived\":=\"x\""}, {1, 201, "call", "\"call\":=\"c\""},
      {1, 202, "def", "\"below\":=\"b\""}, {1, 202, "def", "\"fromDef\":=\"d\""},  {1, 204, "cfg", "*APT out.pof"},
      {1, 204, "cfg", "*EMPTY"},           {1, 204, "cfg", "*APT two words"},
  };
  ASSERT_EQ(c.log.records.size(), std::size(expected));
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(c.log.records[n].eventId, expected[n].event);
    EXPECT_EQ(c.log.records[n].record.code(), expected[n].code);
    EXPECT_STREQ(c.log.records[n].record.name(), expected[n].name);
    EXPECT_STREQ(c.log.records[n].record.value(), expected[n].value);
  }
}

TEST(ConfigEcho, LongValueIsCutNotOverrun) {
  test::CaptureCycle c;
  c.listen({0, 1});
  std::string big(3000, 'v');
  c.setVar("big", big.c_str());
  echoConfiguration(&c.cycle);
  // With no file name the first record has an empty value; the 3000-character value comes back as
  // exactly 519 characters.
  ASSERT_EQ(c.log.records.size(), 2u);
  EXPECT_STREQ(c.log.records[0].record.value(), "");
  EXPECT_EQ(std::string(c.log.records[1].record.value()).size(), 519u);
}

}  // namespace
}  // namespace kx
