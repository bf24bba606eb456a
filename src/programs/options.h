// One reader of the options of every program.  An option is read alike in
// either form: "--name value" (the next word is its value) and "--name=value".
#pragma once

namespace talwick {

// Whether argv[*k] is the option `name` ("--threads" or "--threads=2").  When
// it is, *value points at its value: after '=', or the next word (and *k moves
// past it), or null when the line ends first.
bool OptionValue(const char* name, int* k, int argc, char** argv, const char** value);

// Takes every word equal to one of the names (a flag such as "--intervals")
// out of the command line; whether there was one.
bool TakeFlag(int* argc, char** argv, const char* name, const char* otherName = nullptr);

// Whether a word is written as an option: '-' and then a letter or another
// '-' ("--bogus", "-x"), never a number ("-1", "-.5") or a lone "-".
bool LooksLikeOption(const char* word);

// Reads a whole word as a whole number from lowest to highest: decimal
// digits after an optional minus sign and nothing else.  False when the word
// is empty, holds anything else (a space, a plus sign) or lies outside the
// range.
bool ReadWholeNumber(const char* word, long lowest, long highest, int* number);

}  // namespace talwick
