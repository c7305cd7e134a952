package com.runvo.maven;

import static org.junit.Assert.assertEquals;

import java.nio.file.Path;
import java.util.List;
import org.junit.Test;

public class MsiMojoTest {
  @Test
  public void theCommandWrapsTheExecutableAndSignsWhenAsked() {
    Path builder = Path.of("/repo/tools/runvo-pack");
    Path exe = Path.of("/p/target/Hello Service.exe");
    Path msi = Path.of("/p/target/Hello Service.msi");
    assertEquals(List.of("/repo/tools/runvo-pack", "msi", "/p/target/Hello Service.exe", "-o", "/p/target/Hello Service.msi"),
        MsiMojo.command(builder, exe, msi, List.of()));
    assertEquals(List.of("/repo/tools/runvo-pack", "msi", "/p/target/Hello Service.exe", "-o", "/p/target/Hello Service.msi",
            "--sign", "cert.p12", "--timestamp", "http://ts.example"),
        MsiMojo.command(builder, exe, msi, List.of("--sign", "cert.p12", "--timestamp", "http://ts.example")));
  }

  @Test
  public void thePackageIsNamedAfterTheExecutable() {
    String[][] cases = {
        {"HelloService.exe", "HelloService.msi"},
        {"HelloService.EXE", "HelloService.msi"},
        {"my.service.exe", "my.service.msi"},
        {"service", "service.msi"},
        {".exe", ".msi"},
        {"exe", "exe.msi"},
    };
    for (String[] c : cases) assertEquals(c[0], c[1], MsiMojo.packageName(c[0]));
  }
}
