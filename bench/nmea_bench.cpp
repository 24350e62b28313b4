// One weather-station sentence as the met port delivers it: appended to the receive buffer, cut out,
// its checksum checked and its fields read into the readings.
#include <benchmark/benchmark.h>

#include <string>

#include "monitor/nmea.h"

namespace {

using zelk::monitor::TMetReceiver;

void BM_ReceiveSentence(benchmark::State& state, const std::string& sentence) {
  TMetReceiver receiver;
  for (auto _ : state) {
    const auto update = receiver.Receive(sentence);
    benchmark::DoNotOptimize(update);
  }
  benchmark::DoNotOptimize(receiver.Readings());
}

// The same sentence arriving in three pieces, as the port's receive events cut it.
void BM_ReceiveSentenceInPieces(benchmark::State& state, const std::string& sentence) {
  TMetReceiver receiver;
  const std::string a = sentence.substr(0, 20), b = sentence.substr(20, 30), c = sentence.substr(50);
  for (auto _ : state) {
    receiver.Receive(a);
    receiver.Receive(b);
    const auto update = receiver.Receive(c);
    benchmark::DoNotOptimize(update);
  }
}

const std::string kGpgga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const std::string kWimda = "$WIMDA,29.7544,I,1.0076,B,35.5,C,,C,42.1,,20.6,C,116.4,T,107.7,M,1.2,N,0.6,M*25\r\n";

BENCHMARK_CAPTURE(BM_ReceiveSentence, gpgga, kGpgga);
BENCHMARK_CAPTURE(BM_ReceiveSentence, wimda, kWimda);
BENCHMARK_CAPTURE(BM_ReceiveSentenceInPieces, wimda, kWimda);

} // namespace
