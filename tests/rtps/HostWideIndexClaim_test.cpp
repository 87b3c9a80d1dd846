#include "rtps/participant/HostWideIndexClaim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostCounter.h"
#include "LoggedLines.h"
#include "common/os/Os.h"
#include "rtps/participant/DDSIException.h"
#include "rtps/participant/PortMapping.h"

namespace {

using RTPS::HostWideIndexClaim;

// A UDP socket holding a port, as another participant or program of the host would.
class HeldPort {
public:
    HeldPort(const char* address, uint16_t port, bool shared)
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const int one = 1;
        if (shared) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        }
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &own.sin_addr);
        bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0;
    }
    ~HeldPort() { ::close(m_fd); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    bool bound = false;

private:
    int m_fd;
};

// Each test counts with an object of its own, so the host's real counter is never touched.
class IndexClaim : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name = std::string("VexaTestClaim_") + std::to_string(getpid()) + "_" + info->name();
        removeObject(name);
    }
    void TearDown() override {
        removeObject(name);
        removeObject(name + "_other");
    }

    static void removeObject(const std::string& object) {
        shm_unlink(("/" + object + "_SHM").c_str());
        sem_unlink(("/" + object + "_SEM").c_str());
    }

    bool setCounter(uint8_t value) { return participant_test::setHostCounter(name.c_str(), value); }

    HostWideIndexClaim claim(uint32_t domain = 0) {
        return HostWideIndexClaim::claim(domain, name.c_str());
    }

    std::string name;
};

}  // namespace

// An index whose unicast ports another socket of the host holds, on the participant's address
// or any other, shared or not, is passed over for the next free one.
TEST_F(IndexClaim, AnIndexWhosePortIsHeldIsSkipped) {
    struct Case {
        const char* name;
        bool userPort;  // else the metatraffic port
        const char* address;
        bool shared;
    };
    const Case cases[] = {
        {"metatraffic port on the participant's address, shared", false, "127.0.0.2", true},
        {"metatraffic port on every address", false, "0.0.0.0", false},
        {"user port on the participant's address", true, "127.0.0.2", false},
        {"user port on another address, shared", true, "127.0.0.1", true},
    };
    constexpr uint32_t domain = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setCounter(5));
        const uint32_t port =
            c.userPort ? RTPS::userUnicastPort(domain, 5) : RTPS::metatrafficUnicastPort(domain, 5);
        HeldPort held(c.address, static_cast<uint16_t>(port), c.shared);
        ASSERT_TRUE(held.bound);
        EXPECT_EQ(claim(domain).index(), 6);
    }
    // Ports of another domain do not hold the index.
    ASSERT_TRUE(setCounter(5));
    HeldPort otherDomain("127.0.0.2", static_cast<uint16_t>(RTPS::metatrafficUnicastPort(3, 5)),
                         false);
    ASSERT_TRUE(otherDomain.bound);
    EXPECT_EQ(claim(domain).index(), 5);
}

// Claims of one process never share an index, even through counters in different objects (a
// process in another mount namespace sees another /dev/shm) or a counter gone round to it.
TEST_F(IndexClaim, ClaimsOfOneProcessNeverShare) {
    const HostWideIndexClaim first = claim();
    EXPECT_EQ(first.index(), 0);
    const HostWideIndexClaim throughOther = HostWideIndexClaim::claim(0, (name + "_other").c_str());
    EXPECT_EQ(throughOther.index(), 1);
    ASSERT_TRUE(setCounter(0));
    EXPECT_EQ(claim().index(), 2);
}

// With every index in use, by claims of this process and by ports held elsewhere, the claim
// fails saying so: the range, and how many are in use by whom. A claim given up frees its index
// for the next one.
TEST_F(IndexClaim, AllInUseFailsNamingRangeAndCountUntilOneIsGiven) {
    ASSERT_TRUE(loadEngineTexts());
    LogCapture log;
    std::vector<std::unique_ptr<HostWideIndexClaim>> claims;
    for (int i = 0; i < 117; ++i) {
        claims.push_back(std::make_unique<HostWideIndexClaim>(claim()));
    }
    std::vector<std::unique_ptr<HeldPort>> held;
    for (uint32_t index = 117; index < 120; ++index) {
        held.push_back(std::make_unique<HeldPort>(
            "127.0.0.2", static_cast<uint16_t>(RTPS::metatrafficUnicastPort(0, index)), true));
        ASSERT_TRUE(held.back()->bound);
    }
    const int logged = loggedLines("Все 120 индексов участников узла (0..119) заняты");
    std::string text;
    try {
        claim();
    } catch (RTPS::GENERAL_DDSI_ERROR const& e) {
        text = e.what();
    }
    EXPECT_NE(text.find("все 120 (0..119) заняты"), std::string::npos) << text;
    EXPECT_NE(text.find("117 в этом процессе"), std::string::npos) << text;
    EXPECT_NE(text.find("3 с занятыми одноадресными портами домена 0 (7410..7649)"),
              std::string::npos)
        << text;
    EXPECT_EQ(loggedLines("Все 120 индексов участников узла (0..119) заняты живыми участниками: "
                          "117 в этом процессе, 3 с занятыми одноадресными портами домена 0"),
              logged + 1);

    claims[40].reset();
    EXPECT_EQ(claim().index(), 40);
    held[1].reset();
    EXPECT_EQ(claim().index(), 118);
}

// A claim moved from gives nothing back; the one moved to holds the index until it goes.
TEST_F(IndexClaim, MovedClaimKeepsItsIndex) {
    auto first = std::make_unique<HostWideIndexClaim>(claim());
    ASSERT_EQ(first->index(), 0);
    HostWideIndexClaim moved(std::move(*first));
    first.reset();
    ASSERT_TRUE(setCounter(0));
    EXPECT_EQ(claim().index(), 1);
    {
        HostWideIndexClaim assigned = claim();
        EXPECT_EQ(assigned.index(), 2);
        assigned = std::move(moved);
        EXPECT_EQ(assigned.index(), 0);
        ASSERT_TRUE(setCounter(2));
        EXPECT_EQ(claim().index(), 2);  // given back by the assignment
    }
    ASSERT_TRUE(setCounter(0));
    EXPECT_EQ(claim().index(), 0);
}
