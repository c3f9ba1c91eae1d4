// The plug-in library itself: everything it does lives in camera_core. Loading and unloading it do
// nothing of their own.
