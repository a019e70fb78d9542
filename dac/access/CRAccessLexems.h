/*
 * Names the integer codes of SQL tokens, so that code reading a statement can compare against a
 * word instead of a number, and tells keywords from symbols by value.
 */
#pragma once
// Lexeme codes of the common SQL parser that the statement readers of this library test
// for (symbols 1 to 28, keywords from 100).

#include "platform/rtl/Types.h"

namespace velmora::dac::lexem {

using rtl::Integer;

// The numbers have to equal what the parser returns, so they cannot be renumbered or closed up;
// gaps such as 11 and 15 simply have no name here.
constexpr Integer LeftBracket = 8;
constexpr Integer RightBracket = 9;
constexpr Integer Star = 10;
constexpr Integer Comma = 12;
constexpr Integer Minus = 13;
constexpr Integer Dot = 14;
constexpr Integer Colon = 16;
constexpr Integer Semicolon = 17;
constexpr Integer Equal = 19;
constexpr Integer Greater = 20;
constexpr Integer Question = 21;
constexpr Integer At = 22;
constexpr Integer LeftSquareBracket = 23;
constexpr Integer RightSquareBracket = 25;
constexpr Integer As = 102;
constexpr Integer Begin = 103;
constexpr Integer Delete = 108;
constexpr Integer For = 115;
constexpr Integer From = 116;
constexpr Integer Full = 117;
constexpr Integer Group = 118;
constexpr Integer Having = 119;
constexpr Integer Inner = 120;
constexpr Integer Insert = 121;
constexpr Integer Into = 123;
constexpr Integer Join = 125;
constexpr Integer Left = 126;
constexpr Integer Limit = 127;
constexpr Integer Lock = 128;
constexpr Integer On = 132;
constexpr Integer Order = 135;
constexpr Integer Outer = 137;
constexpr Integer Returning = 143;
constexpr Integer Right = 144;
constexpr Integer Select = 147;
constexpr Integer Set = 148;
constexpr Integer Union = 152;
constexpr Integer Update = 153;
constexpr Integer Where = 155;
constexpr Integer With = 156;

// Comma, 12, gives false and Select, 147, gives true; a keyword without a constant above is
// recognised as well.
constexpr bool IsKeyword(Integer Code) { return Code >= 100; }

}  // namespace velmora::dac::lexem
