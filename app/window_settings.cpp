// The window's settings on QSettings. Folders are kept as their file-system bytes, so a folder whose
// name is not UTF-8 comes back as it was.
#include "app/window_settings.h"

#include <QCheckBox>
#include <QSettings>
#include <filesystem>

#include "platform/user_folders.h"

namespace tavlo {
namespace {

const char kLastFolderKey[] = "folders/last";

}  // namespace

WindowSettings::WindowSettings()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("tavlo"), QStringLiteral("tavlo"))),
      home_(HomeFolder()) {}

WindowSettings::WindowSettings(const QString& file, std::string home)
    : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat)), home_(std::move(home)) {}

WindowSettings::~WindowSettings() = default;

std::string WindowSettings::StartFolder() const {
  std::string last = settings_->value(kLastFolderKey).toByteArray().toStdString();
  std::error_code ec;
  if (!last.empty() && std::filesystem::is_directory(last, ec)) return last;
  return home_;
}

void WindowSettings::SetLastFolder(const std::string& folder) {
  settings_->setValue(kLastFolderKey, QByteArray::fromStdString(folder));
  settings_->sync();
}

void WindowSettings::Remember(QCheckBox* box, const QString& key) {
  box->setChecked(settings_->value(key, box->isChecked()).toBool());
  // The settings are the connection's context: settings dropped before the box take the connection
  // with them.
  QSettings* settings = settings_.get();
  QObject::connect(box, &QCheckBox::toggled, settings, [settings, key](bool checked) {
    settings->setValue(key, checked);
    settings->sync();
  });
}

}  // namespace tavlo
