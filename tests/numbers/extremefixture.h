// A fixture for tests of values that reach the function library: a library
// object of the test's own, extreme numbers enabled in digit type 0, and a
// recording issue sink. The number options, the thread's extreme-number
// settings and the library pointer are restored after every test, and the
// issue sink and the stop flag are unset.
#pragma once

#include <gtest/gtest.h>

#include "digits/digitkernels.h"
#include "numbers/numberissues.h"
#include "numbers/numberoptions.h"

class ExtremeNumbersTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedOptions_ = GetNumberOptions();
        savedExt_ = CurrentExtSettings();
        savedLib_ = g_pDigitKernels;
        g_pDigitKernels = &lib_;
        GetNumberOptions() = NumberOptions();
        GetNumberOptions().EnableExtNumber = true;
        CurrentExtSettings().TypeNumber = 0;
        SetNumberIssueSink(&sink);
    }
    void TearDown() override {
        SetNumberIssueSink(nullptr);
        SetNumberStopFlag(nullptr);
        g_pDigitKernels = savedLib_;
        CurrentExtSettings() = savedExt_;
        GetNumberOptions() = savedOptions_;
    }
    RecordingNumberIssueSink sink;
    DigitKernels lib_;

private:
    DigitKernels* savedLib_ = nullptr;
    NumberOptions savedOptions_;
    ExtNumberSettings savedExt_;
};
