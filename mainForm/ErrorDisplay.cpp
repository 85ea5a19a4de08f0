#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

void show_error(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message, QMessageBox::Ok);
    box.exec();
}

void show_current_exception()
{
    try {
        throw;
    } catch (const std::exception& failure) {
        show_error(QString::fromLocal8Bit(failure.what()).trimmed());
    } catch (...) {
        show_error(QString());
    }
}
