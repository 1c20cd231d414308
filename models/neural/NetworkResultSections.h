// The closing report sections that every network builder writes the same
// way.
#pragma once

class ProjectClass;

// The result sections by the validation method reported (1: none): the
// classification or regression sections, the lift and gain tables outside
// time series, and the importance table when importance was computed.
void WriteNetworkResultSections(ProjectClass* project, int method, bool importance);
