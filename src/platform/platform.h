// Platform layer: the one narrow interface between the portable core and the OS.
#pragma once
