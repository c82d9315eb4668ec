// Number pictures such as "0,000.00" with the user's regional separators.
#pragma once
