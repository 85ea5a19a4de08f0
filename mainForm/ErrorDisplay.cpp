#include "ErrorDisplay.h"

#include "Kavo.h"
#include "ResultFile.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

void show_error(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message, QMessageBox::Ok);
    box.exec();
}

void show_warning(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), message, QMessageBox::Ok);
    box.exec();
}

void show_current_exception()
{
    try {
        throw;
    } catch (const kavo_failure& failure) {
        // The fixed message, then the file it concerns (with several files listed,
        // the user needs to know which one; quoted when a blank would not show),
        // then the system's reason.
        QString text = QString::fromLocal8Bit(failure.what()).trimmed();
        if (failure.path)
            text += "\n" + (failure.path->empty() ? QStringLiteral("'' (an empty file name)")
                                                   : result_file::quoted(QString::fromLocal8Bit(failure.path->c_str())));
        if (failure.reason)
            text += "\n" + QString::fromLocal8Bit(failure.reason->c_str());
        show_error(text);
    } catch (const std::exception& failure) {
        show_error(QString::fromLocal8Bit(failure.what()).trimmed());
    } catch (...) {
        show_error(QString());
    }
}
