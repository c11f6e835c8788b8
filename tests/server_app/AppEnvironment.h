#pragma once
// Every test of this program runs in a network namespace of its own, made when the program starts
// and gone when it ends: the server's port 9770 there is nobody else's, and nothing it sends can
// leave the machine. Only loopback is up in it.
#include <QApplication>
#include <gtest/gtest.h>

namespace kv::test {

// The program's QApplication (offscreen), made on first use.
QApplication& App();

}  // namespace kv::test
