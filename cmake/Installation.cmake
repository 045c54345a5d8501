# Where `cmake --install` and the .deb put the programs and their data (packaging/).
include(GNUInstallDirs)
set(UPDATER_PACKAGE_NAME device-updater)
# The programs' own data, such as the pages' font alias.
set(UPDATER_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${UPDATER_PACKAGE_NAME})
# The desktop ids of the wizards (desktop entries, AppStream, icon); update's is the project's.
set(UPDATER_APP_ID org.deviceupdater.update)
set(UPDATER_DIRECT_APP_ID org.deviceupdater.update_direct)
# The MIME type of update packages, which the file manager opens with update.
set(UPDATER_PACKAGE_MIME application/x-device-update-package)
