#include "raw_msgpack_api/secret_filter.h"

#include <gtest/gtest.h>

namespace vek::engine {
namespace {

TEST(SecretFilter, HidesTheValuesOfTellingNames) {
  SecretFilter filter;
  filter.add("http_Passwd", "hunter2");
  filter.add("Shared_Key", "s3cr3t");
  filter.add("aws_secret_access", "abc/def");
  filter.add("Header", "Authorization Bearer tok-1");
  filter.add("uri", "/path");
  EXPECT_EQ(filter.clean("login hunter2, s3cr3t+abc/def for /path"),
            "login ***, ***+*** for /path");
  EXPECT_EQ(filter.clean("sent 'Bearer tok-1' (tok-1)"), "sent '*** ***' (***)");
}

TEST(SecretFilter, HidesUsersAndPasswordsInAddresses) {
  SecretFilter filter;
  filter.add("proxy", "http://user:pass-1@proxy:3128/x@y");
  EXPECT_EQ(filter.clean("via http://user:pass-1@proxy:3128, pass-1"),
            "via http://***@proxy:3128, ***");
  EXPECT_EQ(filter.clean("x@y"), "x@y");
}

TEST(SecretFilter, HidesALongSecretThatHoldsAShortOne) {
  SecretFilter filter;
  filter.add("key", "abc");
  filter.add("token", "xabcx");
  EXPECT_EQ(filter.clean("xabcx abc"), "*** ***");
}

TEST(SecretFilter, LeavesTextAloneForSecretsOfAFewLetters) {
  SecretFilter filter;
  filter.add("password", "on");
  filter.add("password", "");
  EXPECT_EQ(filter.clean("monitoring is on"), "monitoring is on");
}

}  // namespace
}  // namespace vek::engine
