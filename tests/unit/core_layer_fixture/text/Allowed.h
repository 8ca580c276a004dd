// A core header that the file beside it may include.
#pragma once
