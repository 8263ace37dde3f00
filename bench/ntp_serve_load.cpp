// SNTP load on loopback: C clients, each on its own thread and socket, ask one
// request at a time (stop-and-wait) for a fixed time, and report replies per second,
// the round-trip p50/p99 and the requests that got no reply.
//
//   ntp_serve_load PORT CLIENTS SECONDS
//   → replies=N rate=R/s p50_us=X p99_us=Y lost=L
//
// A reply counts only when its originate stamp is the request's transmit stamp (bytes
// 24-31 = 40-47): a late reply to an earlier request is not taken for this one. A
// request unanswered within kLostMs is lost, and the client goes on with the next.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kPacketSize = 48;
constexpr int kLostMs = 1000;

struct ClientResult {
  std::vector<int64_t> rtt_ns;
  int64_t lost = 0;
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RunClient(int port, int id, const std::atomic<bool>& stop, ClientResult* result) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::perror("ntp_serve_load: socket");
    std::exit(1);
  }
  std::array<uint8_t, kPacketSize> request{};
  std::array<uint8_t, kPacketSize + 16> reply{};
  request[0] = 0x23;  // version 4, client
  uint64_t sequence = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    // A transmit stamp of this client's own: its id and a sequence number.
    const uint64_t mark = uint64_t(id) << 48 | ++sequence;
    for (int i = 0; i < 8; ++i) request[40 + i] = static_cast<uint8_t>(mark >> (56 - 8 * i));
    const int64_t sent = NowNs();
    if (send(fd, request.data(), kPacketSize, 0) != kPacketSize) {
      ++result->lost;
      continue;
    }
    for (;;) {
      const int64_t left_ms = kLostMs - (NowNs() - sent) / 1000000;
      pollfd p{fd, POLLIN, 0};
      if (left_ms <= 0 || poll(&p, 1, static_cast<int>(left_ms)) <= 0) {
        ++result->lost;
        break;
      }
      const ssize_t n = recv(fd, reply.data(), reply.size(), 0);
      if (n == kPacketSize && std::memcmp(&reply[24], &request[40], 8) == 0) {
        result->rtt_ns.push_back(NowNs() - sent);
        break;
      }
    }
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ntp_serve_load PORT CLIENTS SECONDS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int clients = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  std::atomic<bool> stop{false};
  std::vector<ClientResult> results(clients);
  std::vector<std::thread> threads;
  const int64_t start = NowNs();
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back(RunClient, port, i + 1, std::cref(stop), &results[i]);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();
  const double elapsed = (NowNs() - start) / 1e9;

  std::vector<int64_t> all;
  int64_t lost = 0;
  for (const ClientResult& r : results) {
    all.insert(all.end(), r.rtt_ns.begin(), r.rtt_ns.end());
    lost += r.lost;
  }
  std::sort(all.begin(), all.end());
  const auto percentile = [&](double q) {
    return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * all.size()))] / 1000.0;
  };
  std::printf("replies=%zu rate=%.0f p50_us=%.1f p99_us=%.1f lost=%lld\n", all.size(),
              all.size() / elapsed, percentile(0.50), percentile(0.99),
              static_cast<long long>(lost));
  return 0;
}
