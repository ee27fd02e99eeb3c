// An instrument's additionalFields: read into one sorted block, with the
// same members and the same errors as a map of texts read from the same
// object, in both visiting orders (a parsed value's and the text's).
#include <gtest/gtest.h>

#include <string>

#include "trading/records/instrument.hpp"
#include "json/text_fields.hpp"
#include "support/json_doc.hpp"

namespace qorvane::json {
namespace {

using testing::JsonDoc;

// The members read, or the error, as one comparable text.
template <class Kind>
std::string read_members(std::string_view json, bool text_order) {
  JsonDoc doc(json);
  ReadContext ctx;
  ctx.text_order = text_order;
  typename Kind::type value;
  if (!Kind::read(doc.root(), value, ctx)) return "error: " + ctx.error;
  if (!value) return "absent";
  std::string s;
  for (const auto& [key, text] : *value) s += "[" + key + "=" + text + "]";
  return s;
}

TEST(TextFieldsReading, SameAsAMapOfTexts) {
  struct Case {
    const char* json;
    const char* members;       // as a parsed value holds them
    const char* in_text_order;  // read straight from the text
  } cases[] = {
      {"null", "absent", "absent"},
      {"{}", "", ""},
      {R"({"exchange":"XNAS","cusip":"037833100","sector":"Tech","marginable":"true"})",
       "[cusip=037833100][exchange=XNAS][marginable=true][sector=Tech]",
       "[cusip=037833100][exchange=XNAS][marginable=true][sector=Tech]"},
      {R"({"k":"1","k":"2"})", "[k=2]", "[k=2]"},
      {R"({"b":"x","a":"y","b":"z","a":"w"})", "[a=w][b=z]", "[a=w][b=z]"},
      {R"({"":"empty","a\"b":"quote","\u00e9":"accent","Z":"upper"})", "[=empty][Z=upper][a\"b=quote][\xc3\xa9=accent]",
       "[=empty][Z=upper][a\"b=quote][\xc3\xa9=accent]"},
      {R"({"k":"a long value that does not fit in a short string's own bytes"})",
       "[k=a long value that does not fit in a short string's own bytes]",
       "[k=a long value that does not fit in a short string's own bytes]"},
      // A bad earlier occurrence of a key: a parsed value holds only the last.
      {R"({"k":1,"k":"2"})", "[k=2]", "error: invalid type: integer `1`, expected a string"},
      // Of two bad values, the first in key order or the first in the text.
      {R"({"b":1,"a":true})", "error: invalid type: boolean `true`, expected a string",
       "error: invalid type: integer `1`, expected a string"},
      {R"({"a":"1","b":null})", "error: invalid type: null, expected a string",
       "error: invalid type: null, expected a string"},
      {R"({"a":{"x":"1"}})", "error: invalid type: map, expected a string", "error: invalid type: map, expected a string"},
      {"[]", "error: invalid type: sequence, expected a map", "error: invalid type: sequence, expected a map"},
      {R"("x")", "error: invalid type: string \"x\", expected a map", "error: invalid type: string \"x\", expected a map"},
      {"5", "error: invalid type: integer `5`, expected a map", "error: invalid type: integer `5`, expected a map"},
      // More members than are sorted on the stack, keys repeated among them.
      {R"({"q":"1","p":"2","o":"3","n":"4","m":"5","l":"6","k":"7","j":"8","i":"9","h":"10",)"
       R"("g":"11","f":"12","e":"13","d":"14","c":"15","b":"16","a":"17","q":"last","a":"end"})",
       "[a=end][b=16][c=15][d=14][e=13][f=12][g=11][h=10][i=9][j=8][k=7][l=6][m=5][n=4][o=3][p=2][q=last]",
       "[a=end][b=16][c=15][d=14][e=13][f=12][g=11][h=10][i=9][j=8][k=7][l=6][m=5][n=4][o=3][p=2][q=last]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_members<kind::OptFields>(c.json, false), c.members) << c.json;
    EXPECT_EQ(read_members<kind::OptFields>(c.json, true), c.in_text_order) << c.json << " (text order)";
    EXPECT_EQ(read_members<kind::OptMap>(c.json, false), c.members) << c.json << " (map)";
    EXPECT_EQ(read_members<kind::OptMap>(c.json, true), c.in_text_order) << c.json << " (map, text order)";
  }
}

// Around the members held on the stack and well beyond: all of them kept,
// sorted, whether the text has them in order or reversed.
TEST(TextFieldsReading, EveryMemberOfALargerObject) {
  for (int count : {15, 16, 17, 33, 1000}) {
    for (bool reversed : {false, true}) {
      std::string json = "{", members;
      for (int i = 0; i < count; ++i) {
        int k = reversed ? count - 1 - i : i;
        json += (i ? ",\"k" : "\"k") + std::to_string(10000 + k) + "\":\"" + std::to_string(k) + "\"";
        members += "[k" + std::to_string(10000 + i) + "=" + std::to_string(i) + "]";
      }
      json += "}";
      EXPECT_EQ(read_members<kind::OptFields>(json, false), members) << count << (reversed ? " reversed" : "");
    }
  }
}

TEST(TextFields, LooksUpAndComparesLikeAMap) {
  TextFields fields{{"sector", "Tech"}, {"exchange", "XNAS"}, {"sector", "Energy"}};
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields.at("sector"), "Energy");
  EXPECT_EQ(fields.count("exchange"), 1u);
  EXPECT_EQ(fields.find("cusip"), fields.end());
  EXPECT_THROW(fields.at("cusip"), std::out_of_range);
  EXPECT_EQ(fields, (TextMap{{"exchange", "XNAS"}, {"sector", "Energy"}}));
  EXPECT_FALSE(fields == (TextMap{{"exchange", "XNAS"}, {"sector", "Tech"}}));
  EXPECT_FALSE(fields == (TextMap{{"exchange", "XNAS"}}));
  EXPECT_EQ(TextFields(TextMap{{"b", "2"}, {"a", "1"}}), (TextFields{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(TextFields{}.empty());
}

}  // namespace
}  // namespace qorvane::json
