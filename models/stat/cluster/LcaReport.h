// The latent class report sections: the convergence of the fit and the
// group compositions (the partition table is LcaModel::WritePartitionReport).
#pragma once

class Array3D;
class LcaModel;
class ProjectClass;

void WriteLcaConvergenceReport(ProjectClass* project, const LcaModel* model);
void WriteLcaGroupCompositions(ProjectClass* project, const LcaModel* model);
// The class 1..K of the largest element (i, j, k); the first of equal maxima.
int FindLargestOfClasses(const Array3D& table, int i, int j, int classes);
