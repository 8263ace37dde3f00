/*
 * Builds the one-line operator messages about setting the clock and about servers that failed to
 * start. Only ForOutcome keeps state: told_refusal_, the reason last told, which a successful set
 * clears so that the next quiet refusal is told again. Each bind error is passed through OneLine,
 * so every message stays on one line.
 */
#include "app/clock_notices.h"

std::optional<std::string> ClockNotices::ForOutcome(const ClockSetOutcome& outcome) {
  if (outcome.set) {
    told_refusal_.clear();
    return std::nullopt;
  }
  // Example: a scheduled refusal with reason R, right after R was told, returns nothing. A refusal
  // with quiet false is told every time. A new reason replaces the stored one and is told.
  if (outcome.quiet && outcome.refusal == told_refusal_) return std::nullopt;
  told_refusal_ = outcome.refusal;
  return "时钟未设置：" + OneLine(outcome.refusal);
}

std::optional<std::string> ClockNotices::ForNtp(platform::NtpActivity ntp,
                                                const std::string& running) {
  switch (ntp) {
    case platform::NtpActivity::kActive:
      return std::string(
          "系统已开启自动时间同步（NTP）：本程序设置的时间会在几分钟内被它改回，"
          "桌面时间服务也会拒绝手动设置。");
    case platform::NtpActivity::kInactive:
      return std::nullopt;
    case platform::NtpActivity::kUnknown:
      break;
  }
  // kUnknown reaches this point. With no running service named, there is nothing to warn of.
  if (running.empty()) return std::nullopt;
  return "NTP 服务 " + running + " 正在运行：本程序设置的时间会在几分钟内被它改回。";
}

std::string ClockNotices::ForRefusedServePort(int port, const std::string& error) {
  return "RFC 868 时间服务未启动：没有绑定端口 " + std::to_string(port) + " 的权限（" +
         OneLine(error) +
         "）。其余功能照常。请用 scripts/install 安装本程序（授予 cap_net_bind_service），"
         "或用 --serve-port 选择 1024 以上的端口。";
}

std::string ClockNotices::ForRefusedNtpPort(int port, int code, const std::string& error) {
  constexpr int kTaken = 10048;
  constexpr int kNoRight = 10013;
  const std::string head = "SNTP 时间服务未启动：";
  // A code other than the two known ones gets the generic cause and the advice to change or turn
  // off the port.
  const std::string cause = code == kTaken     ? "UDP 端口 " + std::to_string(port) +
                                                   " 已被其他程序（多半是本机的 NTP 服务）占用"
                            : code == kNoRight ? "没有绑定 UDP 端口 " + std::to_string(port) +
                                                   " 的权限"
                                               : "不能绑定 UDP 端口 " + std::to_string(port);
  const std::string way_out =
      code == kNoRight ? "请用 scripts/install 安装本程序（授予 cap_net_bind_service），"
                         "或用 --ntp-serve-port 选择 1024 以上的端口。"
                       : "可用 --ntp-serve-port 选择其他端口，或用 --ntp-serve-port off 关闭。";
  return head + cause + "（" + OneLine(error) + "）。其余功能照常。" + way_out;
}

std::string OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR directly followed by LF is consumed as one break, so a CR LF pair yields one space,
      // not two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += c;
    }
  }
  return line;
}
