#include "app/ApplicationErrors.h"

#include <QApplication>
#include <QString>

#include <new>
#include <stdexcept>

#include "app/ErrorDialog.h"

namespace {

// The text shown for AError.
QString ErrorText(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Out of memory");
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace

void HandleException(const std::exception_ptr& AError) noexcept {
  try {
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    ShowErrorDialog(ErrorText(AError), QApplication::activeWindow());
  } catch (...) {
    // Reporting failed too (memory is exhausted): nothing further can be shown.
  }
}
