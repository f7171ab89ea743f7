// JSON texts for the tests of the host's one-pass readers, each of which must
// read a text as parse_json does or leave it to parse_json: well-formed ones of
// every kind (numbers at the edges of 64-bit integers and doubles, escapes,
// non-ASCII keys, repeated members) and the malformed ones they must not take.
#pragma once

#include <string>
#include <vector>

namespace vz::test {

inline std::vector<std::string> json_reader_edge_texts() {
  return {
      R"({"b":1,"a":{"d":[3,2,{"z":null,"y":true}],"c":"x"}})",
      " { \"a\" : [ 1 , 2 ] ,\n\t\"A\" : false }\r\n",
      R"({"n":[0,-0,-5,18446744073709551615,-9223372036854775808,18446744073709551616,-9223372036854775809]})",
      R"([1.0,1.5,-0.0,1e2,1E+2,2.50,1e16,1.5e-7,0.00001,123456789012345678901234567890,1e400,1e-400])",
      R"({"s":"\"\\\/\b\f\n\r\t\u0000\u001F\u0041\u00e9\u4E2D\ud83d\ude00","k":"中文 ünï"})",
      R"({"a":[1,2.5,-3,"x\ty"],"b":{"c":null,"d":true},"é":"中"})",
      R"({"lone":"\ud800"})",
      R"({"low":"\udc00x"})",
      R"({"a\"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({"é":1,"e":2,"~":3})",
      "{\"bad\":\"\xC3\x28\"}",
      "{\"over\":\"\xE0\x80\xAF\"}",
      "{\"surrogate\":\"\xED\xA0\x80\"}",
      "\xEF\xBB\xBF{\"bom\":1}",
      "{\"ctl\":\"a\tb\"}",
      R"({"x":01})",
      R"({"x":1.})",
      R"({"x":.5})",
      R"({"x":-})",
      R"({"x":tru})",
      R"({"x":1}extra)",
      R"({"x":1,})",
      R"([1,])",
      "",
      "   ",
      R"("top")",
      "17",
      "{}",
      "[]",
  };
}

}  // namespace vz::test
