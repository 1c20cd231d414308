// The closing report sections that every network builder writes the same
// way.
#pragma once

class ProjectClass;

// The result sections by the validation method reported (1: none): outside
// time series the classification or regression sections and the lift and
// gain tables; the importance table when importance was computed.
void WriteNetworkResultSections(ProjectClass* project, int method, bool importance);
