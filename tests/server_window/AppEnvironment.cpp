/*
 * Puts the whole test process into a new network namespace before the first test and brings its
 * loopback interface up there, since a new namespace starts with loopback down.
 */
#include "tests/server_window/AppEnvironment.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::test {

namespace {

class OwnNetworkNamespace : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0)
        << "a network namespace of our own needs root: " << std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(::ioctl(fd, SIOCGIFFLAGS, &ifr), 0);
    // Keeps the flags just read and adds IFF_UP; failing to read or set them fails the
    // environment.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &ifr), 0) << std::strerror(errno);
    ::close(fd);
  }
};

// Registered before main runs, so the namespace exists before any thread or socket.
[[maybe_unused]] ::testing::Environment* const ownNamespace =
    ::testing::AddGlobalTestEnvironment(new OwnNetworkNamespace);

}  // namespace

}  // namespace kv::test
