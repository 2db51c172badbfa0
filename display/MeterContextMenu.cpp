// Placeholder: the menu's items are added with the preferences.
#include "display/MeterContextMenu.h"

void showMeterContextMenu (OvnComponent&) {}
