// SPDX-License-Identifier: MIT
#include "base/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

namespace kv::base {
namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// A fresh descriptor: one end of a pipe, the other closed at once.
int fresh_fd() {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[1]);
    return ends[0];
}

TEST(UniqueFd, ClosesWhatItOwnsOnceAndOnlyThat) {
    const int a = fresh_fd();
    const int b = fresh_fd();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    {
        UniqueFd first(a);
        UniqueFd moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), a);
        UniqueFd other(b);
        other = std::move(moved); // gives up b, takes a
        EXPECT_FALSE(is_open(b));
        EXPECT_TRUE(is_open(a));
        EXPECT_EQ(other.get(), a);
    }
    EXPECT_FALSE(is_open(a));

    const int c = fresh_fd();
    UniqueFd kept(c);
    EXPECT_EQ(kept.release(), c);
    EXPECT_FALSE(kept.valid());
    EXPECT_TRUE(is_open(c)); // released, not closed
    kept.reset(c);
    kept.reset();
    EXPECT_FALSE(is_open(c));
}

TEST(UniqueFd, CloseSaysWhetherItWorked) {
    const int fd = fresh_fd();
    UniqueFd owner(fd);
    EXPECT_TRUE(owner.close());
    EXPECT_FALSE(owner.valid());
    EXPECT_FALSE(is_open(fd));
    EXPECT_TRUE(owner.close()); // nothing left to close
    // A number that names no open descriptor: the close fails and says so.
    UniqueFd stale(fd);
    EXPECT_FALSE(stale.close());
}

} // namespace
} // namespace kv::base
