// A service of the lower layer.
#pragma once
int low_service();
