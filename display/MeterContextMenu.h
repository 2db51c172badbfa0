#pragma once

class OvnComponent;

/** The meters' pop-up menu for the main view, shown at the mouse position; carries out the
    chosen item. Message thread. */
void showMeterContextMenu (OvnComponent& view);
