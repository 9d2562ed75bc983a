// Runs a piece of test code that must throw CBlockingSocketException and
// gives the exception, so that a test can look at its text and number.
#pragma once

#include <gtest/gtest.h>

#include "net/BlockingSocketException.h"

template <typename Body>
CBlockingSocketException Thrown(Body body) {
    try {
        body();
    } catch (const CBlockingSocketException& e) {
        return e;
    }
    ADD_FAILURE() << "no CBlockingSocketException was thrown";
    return CBlockingSocketException("(nothing thrown)");
}
