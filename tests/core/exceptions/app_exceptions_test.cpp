#include "core/exceptions/app_exceptions.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velmo {
namespace {

TEST(AppException, TechnicalDetailsOfTheKernelMembers)
{
    EXPECT_EQ(ServiceException("Service registry not initialized").technicalDetails(),
              "[ServiceException] [SERVICE_ERROR] Service registry not initialized");
    EXPECT_EQ(ServiceInitializationException("TapAdapterService").technicalDetails(),
              "[ServiceInitializationException] [INIT_TIMEOUT] Service initialization timeout | "
              "Service: TapAdapterService");
    EXPECT_EQ(TimeoutException("Operation timed out", 45s).technicalDetails(),
              "[TimeoutException] Operation timed out | Timeout: 45s");
    EXPECT_EQ(TimeoutException("x", 1500ms).technicalDetails(), "[TimeoutException] x | Timeout: 1s");
    EXPECT_EQ(TimeoutException("x", std::nullopt, QString()).technicalDetails(),
              "[TimeoutException] [] x");
    EXPECT_EQ(OperationConflictException("busy").technicalDetails(),
              "[OperationConflictException] [OPERATION_CONFLICT] busy");
}

TEST(AppException, CarriesTheOriginalErrorTextAndServesWhat)
{
    const auto original = OriginalError::from(std::make_exception_ptr(std::runtime_error("refused")));
    TimeoutException e("Login: Operation timed out", 45s, QString("TIMEOUT"), original);
    EXPECT_EQ(e.technicalDetails(),
              "[TimeoutException] [TIMEOUT] Login: Operation timed out | Original: refused | Timeout: 45s");
    EXPECT_STREQ(e.what(), e.technicalDetails().toStdString().c_str());
    EXPECT_EQ(e.toString(), e.technicalDetails());
    EXPECT_EQ(e.userMessage(), "Request timed out. Please try again.");
}

}  // namespace
}  // namespace velmo
