// Decoding header values as the message list does for every row, in CP932
// (DecodeHeaderText) and for display (DecodeHeaderTextForDisplay).
//   BM_WordsOverCharsets/N   10,000 encoded words, their charsets taken in
//                            turn from N different ones (a mailbox full of
//                            odd charsets: the converter cache at work)
//   BM_Subjects/display      10,000 typical subjects and senders for display
//   BM_Subjects/cp932        the same in CP932
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mail/DisplayText.h"
#include "mail/HeaderText.h"

namespace {

// Times the header decoders over batches of 10,000 values. Each benchmark builds its strings
// before the timed loop, so only decoding is measured, and reports its rate per value rather than
// per batch.
constexpr int kWords = 10000;

// Charsets the system converter knows that read ASCII as ASCII.
std::vector<std::string> Charsets(size_t count) {
    // The three groups give 40, 15 and 37 names, 92 in all; an argument above that would measure
    // no more charsets than 92.
    std::vector<std::string> names = {
        "KOI8-R",       "KOI8-U",       "KOI8-T",       "MACINTOSH",    "GBK",
        "BIG5",         "EUC-KR",       "TIS-620",      "VISCII",       "PT154",
        "MAC-UK",       "MAC-CYRILLIC", "GB18030",      "EUC-TW",       "ARMSCII-8",
        "GEORGIAN-PS",  "RK1048",       "HP-ROMAN8",    "US-ASCII",     "WINDOWS-1250",
        "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255",
        "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258", "IBM437",       "IBM850",
        "IBM852",       "IBM855",       "IBM857",       "IBM860",       "IBM861",
        "IBM862",       "IBM863",       "IBM865",       "IBM866",       "IBM869"};
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16}) {
        names.push_back("ISO-8859-" + std::to_string(n));
    }
    for (int n : {437,  737,  775,  850,  852,  855,  857,  860,  861,  862,  863,  864,  865,
                  866,  869,  874,  922,  936,  949,  950,  1046, 1124, 1125, 1129, 1133, 1161,
                  1162, 1163, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
        names.push_back("CP" + std::to_string(n));
    }
    // Without the min, a larger count would pad the list with empty names. The count must be at
    // least 1, because the caller takes a remainder by the list's size.
    names.resize(std::min(count, names.size()));
    return names;
}

void BM_WordsOverCharsets(benchmark::State& state) {
    std::vector<std::string> charsets = Charsets(static_cast<size_t>(state.range(0)));
    std::vector<std::string> words;
    for (int i = 0; i < kWords; ++i) {
        // In Q encoding the underscore is a space and =31=39 is "19", so both kinds of escape are
        // decoded. With 65 charsets, word 65 is back at the first name.
        words.push_back("=?" + charsets[i % charsets.size()] + "?Q?Spoolix_=31=39?=");
    }
    for (auto _ : state) {
        // Keeps the compiler from dropping a decode whose result is unused.
        for (const std::string& word : words) benchmark::DoNotOptimize(DecodeHeaderText(word));
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
// Each argument is the number of charsets; 64 and 65 differ by a single one, so their times show
// what one more costs.
BENCHMARK(BM_WordsOverCharsets)
    ->Arg(1)
    ->Arg(32)
    ->Arg(64)
    ->Arg(65)
    ->Arg(90)
    ->Unit(benchmark::kMillisecond);

std::vector<std::string> Values() {
    // Mixes encoded words, an encoded name before a plain address, and values with no encoded word
    // at all.
    const std::string forms[] = {
        "=?ISO-2022-JP?B?GyRCMnE1RDtxTkEkSyREJCQkRhsoQg==?=",
        "=?UTF-8?B?5p2l6YCx44Gu5omT44Gh5ZCI44KP44Gb44Gu5Lu277yI5YaN6YCB77yJ?=",
        "=?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@example.jp>",
        "Weekly digest, vol. 12",
        "=?UTF-8?B?5YaZ55yf44KS6YCB44KK44G+44GZ8J+Ttw==?=",
        "Dovecot Announce <announce@example.org>",
    };
    std::vector<std::string> values;
    // 10,000 is not a multiple of six, so the first four forms occur 1,667 times and the last two
    // 1,666.
    for (int i = 0; i < kWords; ++i) values.push_back(forms[i % std::size(forms)]);
    return values;
}

void BM_Subjects(benchmark::State& state, bool display) {
    std::vector<std::string> values = Values();
    for (auto _ : state) {
        for (const std::string& value : values) {
            // Both variants test the flag for each value, so that cost is the same in each.
            benchmark::DoNotOptimize(display ? DecodeHeaderTextForDisplay(value)
                                             : DecodeHeaderText(value));
        }
    }
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK_CAPTURE(BM_Subjects, display, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Subjects, cp932, false)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
